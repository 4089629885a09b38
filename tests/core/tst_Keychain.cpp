/*
 * Exercises reading, saving and deleting the API key against an in-memory store that can be told
 * to fail. Each test makes its own store, sets failures where needed, runs the Keychain calls to
 * their end and then checks the result, the stored item, the number of reads or the log.
 */
#include "LogCapture.h"
#include "MemorySecretStore.h"
#include "quonk/core/Keychain.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;
using OptionalString = std::optional<QString>;

class tst_Keychain : public QObject {
    Q_OBJECT
private slots:
    void nothingStoredReadsSilently();
    void firstSaveAddsWithLabelLaterSavesUpdate();
    void nonAsciiKeyRoundTrips();
    void invalidUtf8ReadsAsNoKey();
    void failuresLogTheirStatus_data();
    void failuresLogTheirStatus();
    void deleteTwice();
    void unreachableStoreIsAskedOnceMore();
    void unreachableStoreGivesUpAfterOneRetry();
    void lockedStoreIsNotRetried();
};

void tst_Keychain::nothingStoredReadsSilently() {
    MemorySecretStore store;
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store, 1ms)), OptionalString());
    QVERIFY(log.lines.isEmpty());
    // An absent key is an answer, not a failure, so there is no second read.
    QCOMPARE(store.reads, 1);
}

void tst_Keychain::firstSaveAddsWithLabelLaterSavesUpdate() {
    MemorySecretStore store;
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("first"))));
    QCOMPARE(store.apiKeyItem()->label, QStringLiteral("quonk API key"));
    // Changing the label between the saves shows that an update replaces the data and leaves the
    // label alone.
    store.items.begin()->label = QStringLiteral("renamed by the user");
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("second"))));
    QCOMPARE(store.items.size(), 1);
    QCOMPARE(store.apiKeyItem()->data, QByteArray("second"));
    QCOMPARE(store.apiKeyItem()->label, QStringLiteral("renamed by the user"));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), QStringLiteral("second"));
}

void tst_Keychain::nonAsciiKeyRoundTrips() {
    MemorySecretStore store;
    const QString key = QStringLiteral("kéy-ß-日本-🔑");
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, key)));
    QCOMPARE(store.apiKeyItem()->data, key.toUtf8());
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), key);
}

void tst_Keychain::invalidUtf8ReadsAsNoKey() {
    MemorySecretStore store;
    // The bytes 0xff and 0xfe never occur in UTF-8. Such an item reads like a missing one, without
    // a log line.
    store.items.insert({QStringLiteral("in.quonk.mac"), QStringLiteral("apikey")},
                       {QByteArray("\xff\xfe"), QString()});
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    QVERIFY(log.lines.isEmpty());
}

// Zero means that the step does not fail. The update row ends at the update; the add row starts
// with an empty store, so the save goes on to the add and reports 7.
void tst_Keychain::failuresLogTheirStatus_data() {
    QTest::addColumn<int>("readFailure");
    QTest::addColumn<int>("updateFailure");
    QTest::addColumn<int>("addFailure");
    QTest::addColumn<QString>("line");
    QTest::newRow("read") << 4 << 0 << 0 << "Couldn't read the API key from the keychain (4)";
    QTest::newRow("update") << 0 << 4 << 0 << "Couldn't update the API key in the keychain (4)";
    QTest::newRow("add") << 0 << 0 << 7 << "Couldn't save the API key in the keychain (7)";
}

void tst_Keychain::failuresLogTheirStatus() {
    QFETCH(int, readFailure);
    QFETCH(int, updateFailure);
    QFETCH(int, addFailure);
    QFETCH(QString, line);
    MemorySecretStore store;
    store.updateFailure = updateFailure;
    store.addFailure = addFailure;
    const QString key = QStringLiteral("secret-key-text");
    LogCapture log;
    if (readFailure) {
        // Only one failure is queued: a retry would find the empty store and log nothing, so the
        // expected line also shows that status 4 is not retried.
        store.readFailures = {readFailure};
        QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    } else {
        QVERIFY(!QCoro::waitFor(Keychain::saveAPIKey(&store, key)));
        // A failed update is not followed by an add.
        QCOMPARE(store.items.size(), 0);
    }
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].type, QtCriticalMsg);
    // Comparing the whole line also proves that the key's text is not in it.
    QCOMPARE(log.lines[0].text, line);
}

void tst_Keychain::deleteTwice() {
    MemorySecretStore store;
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("k"))));
    QCoro::waitFor(Keychain::deleteAPIKey(&store));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    // Deleting what is already gone must leave the store readable as empty.
    QCoro::waitFor(Keychain::deleteAPIKey(&store));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
}

void tst_Keychain::unreachableStoreIsAskedOnceMore() {
    MemorySecretStore store;
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("k"))));
    // Queued after the save; the first read takes it and the second finds the key, so reads is 2
    // and the recovered failure is not logged.
    store.readFailures = {SecretStore::otherError};
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store, 10ms)), QStringLiteral("k"));
    QCOMPARE(store.reads, 2);
    QVERIFY(log.lines.isEmpty());
}

void tst_Keychain::unreachableStoreGivesUpAfterOneRetry() {
    MemorySecretStore store;
    // Three failures are queued so that a third read would fail too, but reads must stop at 2,
    // with one log line for both attempts. The logged 5 is noBackend.
    store.readFailures = {SecretStore::noBackend, SecretStore::noBackend, SecretStore::noBackend};
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store, 10ms)), OptionalString());
    QCOMPARE(store.reads, 2);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].text, QStringLiteral("Couldn't read the API key from the keychain (5)"));
}

void tst_Keychain::lockedStoreIsNotRetried() {
    MemorySecretStore store;
    store.readFailures = {SecretStore::accessDenied};
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store, 10ms)), OptionalString());
    // accessDenied ends the call at the first read, unlike the two statuses above.
    QCOMPARE(store.reads, 1);
}

QTEST_GUILESS_MAIN(tst_Keychain)
#include "tst_Keychain.moc"
