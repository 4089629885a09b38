// The API key store against a real gnome-keyring on the test's private bus.
#include "KeyringProcess.h"
#include "LogCapture.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/SecretServiceStore.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using OptionalString = std::optional<QString>;

class tst_SecretServiceStore : public QObject {
    Q_OBJECT
private slots:
    // First: a save loads QtKeychain's libsecret for the rest of the process.
    void readingMapsNoSecretLibrary();
    void noSecretServiceMeansNoKeyAndAFailedSave();
    void keyringThatComesUpLateIsReadOnRetry();
    void saveUpdateReadDelete();
    void nonAsciiKey();
    void cleanupTestCase();

private:
    void startKeyring();
    void stopKeyring();
    static QString secretTool(const QStringList& args, const QByteArray& input = {});

    KeyringProcess keyring;
    SecretServiceStore store;
};

void tst_SecretServiceStore::startKeyring() {
    QVERIFY(keyring.start());
}

void tst_SecretServiceStore::stopKeyring() {
    QVERIFY(keyring.stop());
}

QString tst_SecretServiceStore::secretTool(const QStringList& args, const QByteArray& input) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

// The start of quonk reads its key, straight from the Secret Service; the
// libraries QtKeychain would bring for that stay out of the process.
void tst_SecretServiceStore::readingMapsNoSecretLibrary() {
    startKeyring();
    secretTool({"store", "--label=quonk API key", "xdg:schema", "org.qt.keychain", "server",
                "in.quonk.mac", "user", "apikey", "type", "plaintext"},
               "read-key");
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), QStringLiteral("read-key"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(!mapped.contains("libsecret-1"));
    secretTool({"clear", "server", "in.quonk.mac", "user", "apikey"});
    stopKeyring();
}

void tst_SecretServiceStore::noSecretServiceMeansNoKeyAndAFailedSave() {
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    QVERIFY(!QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("kept-in-memory"))));
    QCOMPARE(log.lines.size(), 2);
    QVERIFY(log.lines[0].text.startsWith("Couldn't read the API key from the keychain ("));
    QVERIFY(log.lines[1].text.startsWith("Couldn't update the API key in the keychain ("));
    for (const auto& line : log.lines)
        QVERIFY(!line.text.contains(QStringLiteral("kept-in-memory")));
    // What the Account tab names; and no file anywhere in the home holds the key instead.
    QVERIFY(Keychain::storeMissing());
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains("kept-in-memory"), qPrintable(file.fileName()));
    }
}

// As after a desktop login: the first read finds no keyring, which starts
// a moment later. The item is written by another client, as QtKeychain would.
void tst_SecretServiceStore::keyringThatComesUpLateIsReadOnRetry() {
    startKeyring();
    secretTool({"store", "--label=quonk API key", "xdg:schema", "org.qt.keychain", "server",
                "in.quonk.mac", "user", "apikey", "type", "plaintext"},
               "late-key");
    stopKeyring();
    QTimer::singleShot(300ms, this, [this] { startKeyring(); });
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store, 3s)), QStringLiteral("late-key"));
    QCoro::waitFor(Keychain::deleteAPIKey(&store));
}

void tst_SecretServiceStore::saveUpdateReadDelete() {
    LogCapture log;
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());

    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("first-key"))));
    const QString item = secretTool({"search", "--all", "server", "in.quonk.mac"});
    QVERIFY2(item.contains(QStringLiteral("label = quonk API key")), qPrintable(item));
    QVERIFY2(item.contains(QStringLiteral("attribute.user = apikey")), qPrintable(item));
    QCOMPARE(secretTool({"lookup", "server", "in.quonk.mac", "user", "apikey"}),
             QStringLiteral("first-key"));

    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, QStringLiteral("second-key"))));
    const QString updated = secretTool({"search", "--all", "server", "in.quonk.mac"});
    QCOMPARE(updated.count(QStringLiteral("label = ")), 1);
    QVERIFY2(updated.contains(QStringLiteral("label = quonk API key")), qPrintable(updated));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), QStringLiteral("second-key"));

    QCoro::waitFor(Keychain::deleteAPIKey(&store));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    QCoro::waitFor(Keychain::deleteAPIKey(&store));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), OptionalString());
    QVERIFY(log.lines.isEmpty());
}

void tst_SecretServiceStore::nonAsciiKey() {
    const QString key = QStringLiteral("kéy-ß-日本-🔑");
    QVERIFY(QCoro::waitFor(Keychain::saveAPIKey(&store, key)));
    QCOMPARE(QCoro::waitFor(Keychain::readAPIKey(&store)), key);
    QCOMPARE(secretTool({"lookup", "server", "in.quonk.mac", "user", "apikey"}), key);
}

void tst_SecretServiceStore::cleanupTestCase() {
    if (keyring.isRunning())
        stopKeyring();
}

QTEST_GUILESS_MAIN(tst_SecretServiceStore)
#include "tst_SecretServiceStore.moc"
