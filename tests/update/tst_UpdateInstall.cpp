// Installation against a scripted website: every refusal leaves the installed
// bundle as it was and nothing behind; an accepted download takes its place.
#include "AwaitTask.h"
#include "LogCapture.h"
#include "RecordingNotificationSink.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedServer.h"
#include "UpdateFixture.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/update/Updater.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Entry = UpdateFixture::Entry;
using Entries = QList<Entry>;

namespace {

// Own and OtherKey are intact signatures by different keys, and only the first matches the public
// key given to the updater. Broken is an own signature with one bit changed; Missing makes the
// server answer 404 for it.
enum class Signing { Own, OtherKey, Broken, Missing };

const QByteArray oldProgram = "old program";
const QByteArray newProgram = "new program";

} // namespace

// Test data columns hold their values as QVariant, so both types must be known to Qt's meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Signing)

class tst_UpdateInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusalsLeaveTheBundleAlone_data();
    void refusalsLeaveTheBundleAlone();
    void notAnAppBundleNeverDownloads();
    void acceptedDownloadReplacesTheBundle_data();
    void acceptedDownloadReplacesTheBundle();
    void failedRestartSaysUpdated();

private:
    // Makes the entries the archive on offer, replacing the one before. Each test that wants a
    // download calls it, since init() resets neither the archive nor the signature.
    void publish(const Entries& entries, Signing signing = Signing::Own);
    Updater::Setup setup();
    QString manualAddress() const { return server->url() + "/dl/quonk-mac.zip"; }

    // Kept apart from root, so that the archives and signatures written here can't disturb the
    // checks on what root contains.
    QTemporaryDir keys;
    QString publicKey;
    // Holds the apps folder, the temporary folder and the spot where an escaping entry would land,
    // so one snapshot covers all three.
    QTemporaryDir root;
    QString temp;
    QString bundlePath;
    std::unique_ptr<ScriptedServer> server;
    QByteArray zip;
    // Empty means that the server has no signature and answers 404.
    std::optional<QByteArray> signature;
    int zipStatus = 200;
    ScriptedAlertPresenter alerts;
    RecordingNotificationSink sink;
    QStringList restarts;
    // What the restart callback returns: empty stands for success, a text for the reason it
    // failed.
    std::optional<QString> restartFailure;
};

void tst_UpdateInstall::initTestCase() {
    publicKey = UpdateFixture::keygen(keys.filePath("own.key"));
    QVERIFY(!publicKey.isEmpty());
    // Only the private half of this pair is used later, to sign with a key the updater wasn't
    // given.
    QVERIFY(!UpdateFixture::keygen(keys.filePath("other.key")).isEmpty());
    // The downloaded archive goes to the temporary folder: it must stay empty.
    temp = root.filePath("tmp");
    QVERIFY(QDir().mkpath(temp));
    // Qt looks up TMPDIR whenever it needs the temporary folder, so this must be set before the
    // first download.
    qputenv("TMPDIR", QFile::encodeName(temp));
    bundlePath = root.filePath("apps/quonk.app");
    // The test's own executable isn't in a bundle, so the updater is told which one to treat as
    // the installed copy.
    AppInfo::setBundlePath(bundlePath);
    // The handler reads the archive, signature and status when a request arrives, so a test
    // changes the website by changing those members. The version file is fixed at 42 whatever the
    // archive holds, which is how the rows with builds 40, 41 and 43 get as far as a download.
    server = std::make_unique<ScriptedServer>([this](const ScriptedServer::Request& request) {
        if (request.target == "/dl/quonk-mac.txt")
            return std::optional(ScriptedServer::reply(200, "42"));
        if (request.target == "/dl/quonk-mac.zip")
            return std::optional(ScriptedServer::reply(zipStatus, zipStatus == 200 ? zip : ""));
        if (request.target == "/dl/quonk-mac.zip.sig" && signature)
            return std::optional(ScriptedServer::reply(200, *signature));
        return std::optional(ScriptedServer::reply(404));
    });
    Prefs::registerDefaults();
    Prefs::set(Prefs::Key::apiURL, server->url());
    Prefs::set(Prefs::Key::webURL, server->url());
    awaitTask(Notifier::shared().setUp(&sink, nullptr));
}

// Runs before every data row, not just every function. The bundle is rebuilt because an accepted
// update leaves another build in place, and an escaped file is deleted so that one failing row
// doesn't fail the next.
void tst_UpdateInstall::init() {
    QDir(root.filePath("apps")).removeRecursively();
    QFile::remove(root.filePath("escaped"));
    QVERIFY(
        UpdateFixture::writeFiles(root.filePath("apps"), UpdateFixture::bundle("41", oldProgram)));
    alerts.shown.clear();
    sink.shown.clear();
    server->requests.clear();
    restarts.clear();
    restartFailure.reset();
    zipStatus = 200;
    Prefs::set(Prefs::Key::updatedToBuild, 0);
    Updater::shared().setUp(setup());
}

// The restart is only recorded, since a real one would start the stub text that serves as the
// program here. The callback reads restartFailure when it is called, so a test may set it after
// init() has run.
Updater::Setup tst_UpdateInstall::setup() {
    return {.alerts = &alerts,
            .uploadsRunning = {},
            .publicKey = publicKey,
            .restart = [this](QString path) {
                restarts << path;
                return restartFailure;
            }};
}

void tst_UpdateInstall::publish(const Entries& entries, Signing signing) {
    const QString path = keys.filePath("quonk-mac.zip");
    QFile::remove(path);
    QVERIFY(UpdateFixture::writeZip(path, entries));
    // A valid signature is made in every case and damaged or dropped afterwards. Broken and
    // Missing thus differ from Own in nothing but the signature.
    QVERIFY(UpdateFixture::sign(
        keys.filePath(signing == Signing::OtherKey ? "other.key" : "own.key"), path));
    QFile archive(path);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    zip = archive.readAll();
    QFile sig(path + ".sig");
    QVERIFY(sig.open(QIODevice::ReadOnly));
    signature = sig.readAll();
    if (signing == Signing::Broken)
        (*signature)[10] = char((*signature)[10] ^ 0x01);
    if (signing == Signing::Missing)
        signature.reset();
}

// An empty reason marks the rows where the archive is sound but not newer; they expect another
// text and log level than the failures do.
void tst_UpdateInstall::refusalsLeaveTheBundleAlone_data() {
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<Signing>("signing");
    QTest::addColumn<int>("zipStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");

    const Entries good = UpdateFixture::bundle("42", newProgram);
    const QString failed = "quonk couldn't update itself";
    const QString notQuonk = "The download didn't contain quonk.";
    const QString unzip = "The download couldn't be unzipped.";
    const QString notReady = "The update isn't ready yet";

    // All signature failures give the same message as an archive with the wrong contents.
    QTest::newRow("broken signature") << good << Signing::Broken << 200 << failed << notQuonk;
    QTest::newRow("another key") << good << Signing::OtherKey << 200 << failed << notQuonk;
    QTest::newRow("no signature") << good << Signing::Missing << 200 << failed << notQuonk;
    QTest::newRow("archive missing")
        << good << Signing::Own << 404 << failed << "The download failed (HTTP status 404).";

    // The archives from here on are signed with the right key, so a refusal has to come from their
    // contents. If unpacked in apps/x, this name leads through quonk.app back to x, then apps,
    // then root, and would create root's "escaped" file.
    Entries dotDot = good;
    dotDot.append(Entry{"quonk.app/../../../escaped", "x"});
    QTest::newRow("dot-dot entry") << dotDot << Signing::Own << 200 << failed << unzip;
    Entries absolute = good;
    absolute.append(Entry{root.filePath("escaped"), "x"});
    QTest::newRow("absolute entry") << absolute << Signing::Own << 200 << failed << unzip;
    // Neither entry name contains dot-dot; only the link's target does. Written through the link,
    // the second entry would leave the unpacking folder just as in the dot-dot row.
    Entries link = good;
    link.append(Entry{"quonk.app/up", "../../..", Entry::Type::Link});
    link.append(Entry{"quonk.app/up/escaped", "x"});
    QTest::newRow("escaping link") << link << Signing::Own << 200 << failed << unzip;
    // No entry is written through this link: its absolute target alone must be enough for a
    // refusal.
    Entries absoluteLink = good;
    absoluteLink.append(Entry{"quonk.app/root", root.path().toUtf8(), Entry::Type::Link});
    QTest::newRow("absolute link") << absoluteLink << Signing::Own << 200 << failed << unzip;

    QTest::newRow("other bundle name")
        << UpdateFixture::bundle("42", newProgram, UpdateFixture::identifier, "quonk2.app")
        << Signing::Own << 200 << failed << notQuonk;
    QTest::newRow("other identifier")
        << UpdateFixture::bundle("42", newProgram, "org.example.other") << Signing::Own << 200
        << failed << notQuonk;
    // The version file still promises 42, so the user gets the offer first, and only the
    // downloaded bundle reveals that it isn't newer than 41.
    QTest::newRow("same build") << UpdateFixture::bundle("41", newProgram) << Signing::Own << 200
                                << notReady << QString();
    QTest::newRow("older build") << UpdateFixture::bundle("40", newProgram) << Signing::Own << 200
                                 << notReady << QString();
}

void tst_UpdateInstall::refusalsLeaveTheBundleAlone() {
    QFETCH(Entries, entries);
    QFETCH(Signing, signing);
    QFETCH(int, zipStatus);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    publish(entries, signing);
    // The fetched value hides the member of the same name, and the server's handler reads the
    // member.
    this->zipStatus = zipStatus;
    // Taken after publishing and just before the check, so any difference later is the updater's
    // doing.
    const auto before = UpdateFixture::snapshot(root.path());

    LogCapture log;
    awaitTask(Updater::shared().check(true));

    // The first alert is the offer, the second the outcome.
    QCOMPARE(alerts.shown.size(), 2);
    QCOMPARE(alerts.shown[1].message, message);
    if (reason.isEmpty()) {
        QCOMPARE(alerts.shown[1].informative,
                 "The website is still offering the version you have. If a new build was just "
                 "uploaded, try again in a few minutes.");
        // An archive that isn't newer is logged as information, not as an error: a website in the
        // middle of an upload can cause it.
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines[0].type, QtInfoMsg);
        QCOMPARE(log.lines[0].text, "Update not installed: the download isn't newer than build 41");
    } else {
        QCOMPARE(alerts.shown[1].informative,
                 reason + "\n\nYou can download the new version from " + manualAddress() + ".");
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines[0].type, QtCriticalMsg);
        QCOMPARE(log.lines[0].text, "Update failed: " + reason);
    }
    // The bundle as it was; no work directory, archive or escaped file anywhere.
    QCOMPARE(UpdateFixture::snapshot(root.path()), before);
    QVERIFY(restarts.isEmpty());
    // The record is for the next start to announce, so a refused download must leave it at 0.
    QCOMPARE(Prefs::integer(Prefs::Key::updatedToBuild), 0);
    // The download is announced before its result is known, so this one notification appears in
    // every row, and no second one may claim success.
    QCOMPARE(sink.shown.size(), 1);
    QCOMPARE(sink.shown[0].title, "Downloading update...");
    QCOMPARE(sink.shown[0].body, "quonk will restart when it's done.");
    // The updater must be free again after a refusal, or the user couldn't try once more.
    QVERIFY(!Updater::shared().isBusy());
}

// The bundle keeps its contents and loses only the .app ending, so the name alone decides that
// this counts as a system-wide install.
void tst_UpdateInstall::notAnAppBundleNeverDownloads() {
    const QString plain = root.filePath("apps/quonk");
    QVERIFY(QDir().rename(bundlePath, plain));
    AppInfo::setBundlePath(plain);
    // A newer build is on offer, so the lack of requests below is the updater's choice and not for
    // want of an update.
    publish(UpdateFixture::bundle("42", newProgram));

    awaitTask(Updater::shared().check(true));
    // Put back before the first comparison, because a failing one returns at once and init()
    // doesn't restore this path for the tests that follow.
    AppInfo::setBundlePath(bundlePath);

    // A system-wide install is never offered anything: the check says why at once.
    QCOMPARE(alerts.shown.size(), 1);
    QCOMPARE(alerts.shown[0].message, "quonk can't update itself");
    QCOMPARE(alerts.shown[0].informative, "quonk is installed for the whole system (in " + plain +
                                              "), where your package manager updates it.");
    // Not even the version file is asked for.
    QCOMPARE(server->requests.size(), 0);
    QVERIFY(sink.shown.isEmpty());
}

void tst_UpdateInstall::acceptedDownloadReplacesTheBundle_data() {
    QTest::addColumn<QString>("archiveBuild");
    QTest::newRow("the offered build") << "42";
    // The record names the build that was offered: the next start announces
    // only if that is the one that runs.
    QTest::newRow("a later build") << "43";
}

void tst_UpdateInstall::acceptedDownloadReplacesTheBundle() {
    QFETCH(QString, archiveBuild);
    Entries entries = UpdateFixture::bundle(archiveBuild, newProgram);
    entries.append(Entry{"quonk.app/share/quonk/success.wav", "RIFF"});
    // The target is relative to the link's own folder and stays inside the bundle, so unlike the
    // links in the refused rows it must be accepted and kept.
    entries.append(Entry{"quonk.app/share/sound.wav", "quonk/success.wav", Entry::Type::Link});
    publish(entries);

    LogCapture log;
    awaitTask(Updater::shared().check(true));

    QCOMPARE(alerts.shown.size(), 1);
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(restarts, QStringList{bundlePath});
    // In the row with archive build 43 this is still 42, while the bundle on disk reads 43.
    QCOMPARE(Prefs::integer(Prefs::Key::updatedToBuild), 42);
    QCOMPARE(BundleInfo::read(bundlePath)->build, archiveBuild.toLongLong());
    QFile program(bundlePath + "/bin/quonk");
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), newProgram);
    // The executable bit has to survive packing and unpacking, or the new build couldn't be
    // started.
    QVERIFY(program.permissions() & QFile::ExeOwner);
    // Qt reports the target as an absolute path, so this also shows that the link leads into the
    // installed bundle rather than the folder it was unpacked in.
    QCOMPARE(QFileInfo(bundlePath + "/share/sound.wav").symLinkTarget(),
             bundlePath + "/share/quonk/success.wav");
    // Only the new bundle: the old one went with the work directory.
    QCOMPARE(QDir(root.filePath("apps"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"quonk.app"});
    QVERIFY(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    const auto zipRequest =
        std::find_if(server->requests.cbegin(), server->requests.cend(),
                     [](const auto& r) { return r.target == "/dl/quonk-mac.zip"; });
    QVERIFY(zipRequest != server->requests.cend());
    // The request carries the build that is installed, 41, not the one being fetched.
    QCOMPARE(zipRequest->header("User-Agent"), "quonk-mac/1.0.41");
}

// By the time the restart fails the new bundle is already in place. The update therefore stands,
// and the user is asked to reopen the program instead of being told of a failed update.
void tst_UpdateInstall::failedRestartSaysUpdated() {
    publish(UpdateFixture::bundle("42", newProgram));
    restartFailure = "Couldn't start /bin/sh";

    LogCapture log;
    awaitTask(Updater::shared().check(true));

    QCOMPARE(alerts.shown.size(), 2);
    QCOMPARE(alerts.shown[1].message, "quonk was updated");
    QCOMPARE(alerts.shown[1].informative, "Quit quonk and open it again to start the new version.");
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].text, "Couldn't restart after updating: Couldn't start /bin/sh");
    QCOMPARE(BundleInfo::read(bundlePath)->build, 42);
    // Kept although the restart failed, so that the new build can still announce itself once the
    // user opens it.
    QCOMPARE(Prefs::integer(Prefs::Key::updatedToBuild), 42);
    QVERIFY(!Updater::shared().isBusy());
}

QTEST_GUILESS_MAIN(tst_UpdateInstall)
#include "tst_UpdateInstall.moc"
