// The quonk.app that the build packs as quonk-mac.zip is one the updater takes:
// it unpacks through the updater's own checks, carries the build's entries,
// and a quonk-sign signature over it verifies, a changed byte does not.
#include "UpdateFixture.h"
#include "quonk/core/BuildConfig.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/update/UpdateArchive.h"
#include "quonk/update/UpdateSignature.h"

#include <QFile>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

// Both tests start from the zip in the build folder and leave it as it is: one unpacks it into
// dir, the other signs and alters a copy there.
class tst_Bundle : public QObject {
    Q_OBJECT
private slots:
    void packedBundleUnpacks();
    void signatureCoversEveryByte();

private:
    const QString zip = QStringLiteral(QUONK_BINARY_DIR "/quonk-mac.zip");
    QTemporaryDir dir;
};

void tst_Bundle::packedBundleUnpacks() {
    QVERIFY(UpdateArchive::unpack(zip, dir.path()));
    // The exact list also fails on a stray file or folder packed beside the bundle.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"quonk.app"});
    const QString bundle = dir.filePath("quonk.app");
    const auto info = BundleInfo::read(bundle);
    QVERIFY(info);
    QCOMPARE(info->identifier, "in.quonk.mac");
    QCOMPARE(info->version, QString::fromUtf8(BuildConfig::version));
    // The build number is configured as text, so it goes through parseBuild() to be compared as a
    // number.
    QCOMPARE(info->build,
             BundleInfo::parseBuild(QJsonValue(QString::fromUtf8(BuildConfig::buildNumber))));
    QVERIFY(QFileInfo(bundle + "/bin/quonk").isExecutable());
    QVERIFY(QFileInfo::exists(bundle + "/share/quonk/success.wav"));
}

void tst_Bundle::signatureCoversEveryByte() {
    const QString key = dir.filePath("release.key");
    const QString publicKey = UpdateFixture::keygen(key);
    // The signature lands beside the archive and a byte is changed later, so the work is done on a
    // copy.
    const QString copy = dir.filePath("quonk-mac.zip");
    QVERIFY(QFile::copy(zip, copy));
    QVERIFY(UpdateFixture::sign(key, copy));
    QFile sig(copy + ".sig");
    QVERIFY(sig.open(QIODevice::ReadOnly));
    const QByteArray signature = sig.readAll();
    QCOMPARE(signature.size(), UpdateSignature::size);
    QVERIFY(UpdateSignature::verifyFile(copy, signature, publicKey));
    // Replaces just the last of 64 hex digits: a key ending in "0" now ends in "1", any other
    // ending becomes "0". The result has the right form and length but is a different key.
    const QString otherKey = publicKey.left(63) + (publicKey.endsWith('0') ? "1" : "0");
    QVERIFY(!UpdateSignature::verifyFile(copy, signature, otherKey));

    QFile archive(copy);
    QVERIFY(archive.open(QIODevice::ReadWrite));
    // Past the first 64 KB chunk, so every chunk counts.
    QVERIFY(archive.seek(archive.size() - 100));
    // peek() leaves the position where it is, so the write replaces the very byte that was read.
    // Flipping one bit guarantees a different value, for example 0x41 becomes 0x61.
    const char last = archive.peek(1).at(0);
    QVERIFY(archive.write(QByteArray(1, char(last ^ 0x20))) == 1);
    // Closing flushes the change to disk before verifyFile() reads the file by its path.
    archive.close();
    QVERIFY(!UpdateSignature::verifyFile(copy, signature, publicKey));
}

QTEST_GUILESS_MAIN(tst_Bundle)
#include "tst_Bundle.moc"
