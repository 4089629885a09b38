// One update installation of a large signed archive from a local quonk-server:
// download, signature check, unpacking and swap. Prints the time and how far
// the process's peak memory rose above where it stood before, which stays far
// below the archive's size because the archive never sits in memory.
//
//   bench_update_install [MEGABYTES]   (default 200)
#include "AwaitTask.h"
#include "ScriptedAlertPresenter.h"
#include "ServerProcess.h"
#include "UpdateFixture.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/Prefs.h"
#include "quonk/update/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

qint64 statusKilobytes(const char* field) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool writeRandomFile(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < megabytes; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                              chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_update_install: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    // Never the user's own preferences.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;

    const QString stage = scratch.filePath("stage");
    QDir().mkpath(stage);
    if (!UpdateFixture::writeFiles(stage, UpdateFixture::bundle("2", "program")) ||
        !QDir().mkpath(stage + "/quonk.app/share") ||
        !writeRandomFile(stage + "/quonk.app/share/payload", megabytes))
        return fail("cannot write the bundle");
    const QString zip = scratch.filePath("quonk-mac.zip");
    QProcess pack;
    pack.setWorkingDirectory(stage);
    pack.start(CMAKE_COMMAND, {"-E", "tar", "cf", zip, "--format=zip", "quonk.app"});
    if (!pack.waitForFinished(-1) || pack.exitCode() != 0)
        return fail("cannot pack the bundle");
    QDir(stage).removeRecursively();
    const QString publicKey = UpdateFixture::keygen(scratch.filePath("release.key"));
    if (publicKey.isEmpty() || !UpdateFixture::sign(scratch.filePath("release.key"), zip))
        return fail("cannot sign the archive");

    ServerProcess server;
    if (!server.isRunning() || !server.admin({"release", "publish", "2", zip, zip + ".sig"}))
        return fail("cannot publish on quonk-server");
    const qint64 archiveBytes = QFileInfo(zip).size();
    QFile::remove(zip);

    const QString apps = scratch.filePath("apps");
    if (!UpdateFixture::writeFiles(apps, UpdateFixture::bundle("1", "program")))
        return fail("cannot write the installed bundle");
    AppInfo::setBundlePath(apps + "/quonk.app");
    Prefs::registerDefaults();
    Prefs::set(Prefs::Key::apiURL, server.url());
    Prefs::set(Prefs::Key::webURL, server.url());
    ScriptedAlertPresenter alerts;
    bool restarted = false;
    Updater::shared().setUp({.alerts = &alerts,
                             .uploadsRunning = {},
                             .publicKey = publicKey,
                             .restart = [&restarted](QString) -> std::optional<QString> {
                                 restarted = true;
                                 return std::nullopt;
                             }});

    // Peak resident memory counts from here.
    QFile clearRefs("/proc/self/clear_refs");
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return fail("cannot reset the peak memory figure");
    clearRefs.close();
    const qint64 before = statusKilobytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    awaitTask(Updater::shared().check(true));
    const qint64 elapsed = timer.elapsed();
    const qint64 peak = statusKilobytes("VmHWM:");

    if (!restarted || BundleInfo::read(apps + "/quonk.app")->build != 2)
        return fail("the update was not installed");
    std::printf("archive %.1f MB: installed in %lld ms, peak memory +%.1f MB (%.1f MB before)\n",
                double(archiveBytes) / 1e6, elapsed, double(peak - before) / 1024.0,
                double(before) / 1024.0);
    return 0;
}
