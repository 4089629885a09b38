// The release-signing tool: a private key file that nothing overwrites, and
// clear refusals instead of a signature made from a bad key.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString tool = QStringLiteral(QUONK_BINARY_DIR "/quonk-sign/quonk-sign");

// A crash is returned as -1, which differs from the 0 and 1 the tests expect.
int run(const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    process.waitForFinished();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// Runs the tool as a separate process and judges it by its exit code and by the files it leaves in
// dir.
class tst_QuonkSign : public QObject {
    Q_OBJECT
private slots:
    void keyFileIsPrivateAndNeverOverwritten();
    void refusals_data();
    void refusals();

private:
    QTemporaryDir dir;
};

void tst_QuonkSign::keyFileIsPrivateAndNeverOverwritten() {
    const QString key = dir.filePath("release.key");
    QCOMPARE(run({"keygen", key}), 0);
    // Qt can report the current user's rights in the User flags besides the Owner flags, so those
    // are masked out. What remains must be exactly owner read and write; a single group or other
    // bit fails the comparison.
    QCOMPARE(QFile::permissions(key) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QFile file(key);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray secret = file.readAll();
    file.close();

    // The second run must fail, and the bytes read before it must still be in the file.
    QCOMPARE(run({"keygen", key}), 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), secret);
}

// The first three rows spoil the key while the archive exists. "no archive" has a well-formed key
// of 64 hex digits, so the missing file alone explains its failure. "valid" uses that same key and
// shows that the setup can succeed.
void tst_QuonkSign::refusals_data() {
    QTest::addColumn<QByteArray>("keyText");
    QTest::addColumn<bool>("archiveExists");
    QTest::addColumn<int>("status");
    QTest::newRow("short key") << QByteArray("abcd\n") << true << 1;
    QTest::newRow("not hex") << QByteArray(64, 'z') << true << 1;
    QTest::newRow("empty key file") << QByteArray() << true << 1;
    QTest::newRow("no archive") << QByteArray(64, 'a') << false << 1;
    QTest::newRow("valid") << QByteArray(64, 'a') << true << 0;
}

void tst_QuonkSign::refusals() {
    QFETCH(QByteArray, keyText);
    QFETCH(bool, archiveExists);
    QFETCH(int, status);
    // File names come from the row's tag, so a signature left in the shared folder by one row
    // cannot be mistaken for another's.
    const QString key = dir.filePath(QTest::currentDataTag() + QStringLiteral(".key"));
    const QString archive = dir.filePath(QTest::currentDataTag() + QStringLiteral(".zip"));
    QFile keyFile(key);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(keyText);
    keyFile.close();
    if (archiveExists) {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two bytes are enough: the valid row expects them to be signed although they are no
        // complete zip.
        file.write("PK");
    }
    QCOMPARE(run({"sign", key, archive}), status);
    QCOMPARE(QFile::exists(archive + ".sig"), status == 0);
    // QFileInfo gives size 0 for a missing file, so one comparison covers both the refusals and
    // the 64-byte signature.
    QCOMPARE(QFileInfo(archive + ".sig").size(), status == 0 ? 64 : 0);
}

QTEST_GUILESS_MAIN(tst_QuonkSign)
#include "tst_QuonkSign.moc"
