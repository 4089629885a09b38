// The Debian packages as a user gets them: cpack builds both from this build
// tree, dpkg-deb and the desktop's own validators check them, and the programs
// extracted into a scratch root work together: the installed quonk-server
// serves the installed quonk-cli, and the installed quonk, started by D-Bus
// activation from its service file, runs an action of its desktop entry.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A status of -1 means there is no usable exit code, so a comparison with 0 fails for it just as
// for a program that reported an error.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs a program to its end, gives it the input on stdin and returns both output streams. If it
// has not finished within the timeout, it is killed and the result has status -1 and a message in
// err.
Run run(const QString& program, const QStringList& args, int timeoutMs = 60000,
        const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    // The channel closes after the pending input is written, so a program that reads stdin to its
    // end sees end of file and does not wait for more.
    process.closeWriteChannel();
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits again after the kill, so the QProcess is not destroyed while its program still
        // runs.
        process.waitForFinished();
        result.err = QStringLiteral("%1 did not finish in time").arg(program);
        return result;
    }
    // After a crash the exit code has no meaning, so -1 takes its place.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

// initTestCase fills m_dir and m_debs, and the other slots only work on what it left there: the
// packages, the scratch root and the moved unit file. The temporary directory goes away with the
// test object.
class tst_Packages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void contents_data();
    void contents();
    void control_data();
    void control();
    void validators_data();
    void validators();
    void lintianFindsNoError();
    void installedProgramsWorkTogether();

private:
    // An unknown package name gives an empty path, which then makes the dpkg-deb call fail.
    QString deb(const QString& package) const { return m_debs.value(package); }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }

    QTemporaryDir m_dir;
    QMap<QString, QString> m_debs;
};

// Builds the packages once for all slots and unpacks them into one shared root, so programs of
// both can be run side by side. A failure here stops the whole test.
void tst_Packages::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString out = m_dir.filePath(QStringLiteral("packages"));
    const Run cpack = run(QStringLiteral("cpack"),
                          {"--config", QUONK_BINARY_DIR "/CPackConfig.cmake", "-B", out}, 600000);
    QVERIFY2(cpack.status == 0, qPrintable(cpack.out + cpack.err));
    for (const QFileInfo& file : QDir(out).entryInfoList({"*.deb"}, QDir::Files)) {
        // Debian file names join name, version and architecture with underscores:
        // quonk-server_1.0-1_amd64.deb gives quonk-server. The hyphen in the name is kept.
        const QString package = file.fileName().section(u'_', 0, 0);
        m_debs.insert(package, file.filePath());
        // Option -x only unpacks the files. No maintainer scripts run and the system's package
        // database is not touched.
        const Run extract = run(QStringLiteral("dpkg-deb"), {"-x", file.filePath(), root()});
        QVERIFY2(extract.status == 0, qPrintable(extract.err));
    }
    // QMap returns its keys sorted, so the order of the directory listing does not matter. A
    // missing or an additional package fails the comparison.
    QCOMPARE(m_debs.keys(), (QStringList{"quonk", "quonk-server"}));

    // systemd-analyze checks the unit's program where it is installed here.
    QFile unit(root() + QStringLiteral("/lib/systemd/system/quonk-server.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QByteArray text = unit.readAll();
    QVERIFY(text.contains("ExecStart=/usr/bin/quonk-server "));
    // With the equals sign in the pattern, only values that begin with /usr/bin/ change:
    // ExecStart=/usr/bin/quonk-server becomes ExecStart=, the scratch root, then
    // /usr/bin/quonk-server. The check above makes sure there is something to replace.
    text.replace("=/usr/bin/", "=" + root().toUtf8() + "/usr/bin/");
    QFile moved(m_dir.filePath(QStringLiteral("quonk-server.service")));
    QVERIFY(moved.open(QIODevice::WriteOnly));
    // The destructor closes the file when this method returns, so its text is on disk before the
    // validators read it.
    moved.write(text);
}

void tst_Packages::contents_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("files");
    QStringList icons;
    for (const char* size :
         {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        icons << QStringLiteral("./usr/share/icons/hicolor/%1/apps/in.quonk.Quonk.png").arg(size);
    QTest::newRow("quonk")
        << "quonk"
        << QStringList{"./usr/bin/quonk",
                       "./usr/bin/quonk-cli",
                       "./usr/lib/quonk/quonk-vips.so",
                       "./usr/lib/quonk/quonk-ffmpeg.so",
                       "./usr/lib/quonk/quonk-archive.so",
                       "./usr/lib/quonk/quonk-canberra.so",
                       "./usr/lib/quonk/quonk-sodium.so",
                       "./usr/lib/quonk/quonk-app.so",
                       "./usr/share/quonk/success.wav",
                       "./usr/share/applications/in.quonk.Quonk.desktop",
                       "./usr/share/dbus-1/services/in.quonk.Quonk.service",
                       "./usr/share/metainfo/in.quonk.Quonk.metainfo.xml",
                       "./usr/share/icons/hicolor/scalable/apps/in.quonk.Quonk.svg",
                       "./usr/share/icons/hicolor/symbolic/apps/"
                       "in.quonk.Quonk-symbolic.svg",
                       "./usr/share/man/man1/quonk.1.gz",
                       "./usr/share/man/man1/quonk-cli.1.gz",
                       "./usr/share/doc/quonk/copyright",
                       "./usr/share/doc/quonk/changelog.Debian.gz"} +
               icons;
    QTest::newRow("quonk-server") << "quonk-server"
                                  << QStringList{
                                         "./usr/bin/quonk-server",
                                         "./usr/bin/quonk-sign",
                                         "./lib/systemd/system/quonk-server.service",
                                         "./etc/quonk-server/quonk-server.conf",
                                         "./usr/share/man/man8/quonk-server.8.gz",
                                         "./usr/share/man/man1/quonk-sign.1.gz",
                                         "./usr/share/doc/quonk-server/copyright",
                                         "./usr/share/doc/quonk-server/changelog.Debian.gz"};
}

// Checks in both directions: each expected file must be listed, and each listed path must lie
// under usr, etc or lib. Files beyond the expected ones are accepted if they lie there.
void tst_Packages::contents() {
    QFETCH(QString, package);
    QFETCH(QStringList, files);
    const Run list = run(QStringLiteral("dpkg-deb"), {"--contents", deb(package)});
    QCOMPARE(list.status, 0);
    // The path is what follows the last space of a line, so "-rw-r--r-- root/root 120 2024-01-01
    // 10:00 ./usr/bin/quonk" gives "./usr/bin/quonk".
    QStringList listed;
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts))
        listed << line.section(u' ', -1);
    for (const QString& file : files)
        QVERIFY2(listed.contains(file), qPrintable(file + " is missing from\n" + list.out));
    // Everything under the FHS roots a package may use, nothing of the build tree.
    for (const QString& path : listed)
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\./(usr|etc|lib)(/|$)")).match(path).hasMatch() ||
                path == QLatin1String("./"),
            qPrintable(path));
}

void tst_Packages::control_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("contains");
    // The adjacent literals join at compile time: a project version of 1.2 and a build number of 3
    // would give "1.2-3".
    const QString version = QStringLiteral(QUONK_PROJECT_VERSION "-" QUONK_BUILD_NUMBER);
    QTest::newRow("quonk version") << "quonk"
                                   << "Version" << QStringList{version};
    QTest::newRow("quonk-server version") << "quonk-server"
                                          << "Version" << QStringList{version};
    // Libraries of the program and of its lazily loaded modules.
    QTest::newRow("quonk depends")
        << "quonk"
        << "Depends" << QStringList{"libqt6widgets6", "libqt6dbus6", "libvips42",
                                    "libarchive13",   "libcurl4",    "libcanberra0"};
    QTest::newRow("quonk recommends")
        << "quonk"
        << "Recommends" << QStringList{"maim", "grim", "slurp", "wl-clipboard", "qt6-wayland"};
    QTest::newRow("quonk-server depends")
        << "quonk-server"
        << "Depends" << QStringList{"libsodium23", "libmicrohttpd12", "libsqlite3-0", "libqt6gui6"};
}

// Looks for each part as a substring of the field, so version bounds, further packages and longer
// names do not matter: "libcurl4" is also found in "libcurl4t64 (>= 7.16)".
void tst_Packages::control() {
    QFETCH(QString, package);
    QFETCH(QString, field);
    QFETCH(QStringList, contains);
    const Run fields = run(QStringLiteral("dpkg-deb"), {"--field", deb(package), field});
    QCOMPARE(fields.status, 0);
    for (const QString& part : contains)
        QVERIFY2(fields.out.contains(part), qPrintable(field + ": " + fields.out));
}

// Qt Test calls the data functions after initTestCase, so the paths built here point at files that
// are already unpacked.
void tst_Packages::validators_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    const QString share = root() + QStringLiteral("/usr/share");
    QTest::newRow("desktop entry")
        << "desktop-file-validate" << QStringList{share + "/applications/in.quonk.Quonk.desktop"};
    // With --no-net the validator does not try to reach the addresses named in the metainfo, so
    // the result does not depend on a network.
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{"validate", "--no-net", "--explain",
                                             share + "/metainfo/in.quonk.Quonk.metainfo.xml"};
    // Option -l makes man read the given file instead of searching for an installed page. The
    // page's path also serves as the row's name.
    for (const char* page : {"man1/quonk.1.gz", "man1/quonk-cli.1.gz", "man8/quonk-server.8.gz",
                             "man1/quonk-sign.1.gz"})
        QTest::newRow(page) << "man" << QStringList{"--warnings", "-l", share + "/man/" + page};
    // This verifies the copy from initTestCase, whose program path lies in the scratch root; the
    // path in the packaged unit need not exist on the build machine.
    QTest::newRow("systemd unit") << "systemd-analyze"
                                  << QStringList{"verify", m_dir.filePath("quonk-server.service")};
}

// Starts the process itself because run has no parameter for an environment. The variables are
// added to the system's own, so PATH still finds the programs.
void tst_Packages::validators() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // man: lay the page out at a fixed width, so only real faults warn.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    // With cat as the pager, man writes the page straight out and does not wait for a key.
    environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    // systemd-analyze looks up the unit's Documentation= page.
    environment.insert(QStringLiteral("MANPATH"), root() + QStringLiteral("/usr/share/man"));
    process.setProcessEnvironment(environment);
    process.start(program, args);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 0, qPrintable(out + err));
    // man and desktop-file-validate say what is wrong on stderr and still exit 0.
    if (program != QLatin1String("systemd-analyze"))
        QVERIFY2(err.isEmpty(), qPrintable(err));
}

// Only tags of severity error make lintian exit with a failure. Lesser ones show up in the log,
// which is written before the check so that it is there on success too.
void tst_Packages::lintianFindsNoError() {
    const Run lintian = run(QStringLiteral("lintian"),
                            {"--fail-on", "error", "--no-tag-display-limit",
                             deb(QStringLiteral("quonk")), deb(QStringLiteral("quonk-server"))},
                            300000);
    qInfo().noquote() << lintian.out;
    QVERIFY2(lintian.status == 0, qPrintable(lintian.out + lintian.err));
}

void tst_Packages::installedProgramsWorkTogether() {
    QProcess server;
    server.start(root() + QStringLiteral("/usr/bin/quonk-server"),
                 {"--demo", "--listen", "127.0.0.1:0", "--data", m_dir.filePath("data")});
    QVERIFY(server.waitForStarted());
    QString started;
    QTRY_VERIFY_WITH_TIMEOUT(
        (started += QString::fromUtf8(server.readAllStandardOutput())).contains("listening on"),
        30000);
    const auto account =
        QRegularExpression(QStringLiteral("demo account: (\\S+) password: (\\S+)")).match(started);
    const auto listening =
        QRegularExpression(QStringLiteral("listening on (http://\\S+)")).match(started);
    QVERIFY2(account.hasMatch() && listening.hasMatch(), qPrintable(started));

    // The bus sees only the installed service file, its Exec moved into the scratch root.
    const QString services = m_dir.filePath(QStringLiteral("services"));
    QVERIFY(QDir().mkpath(services));
    QFile installed(root() + QStringLiteral("/usr/share/dbus-1/services/in.quonk.Quonk.service"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QByteArray service = installed.readAll();
    QVERIFY2(service.contains("Exec=/usr/bin/quonk\n"), service.constData());
    service.replace("Exec=/usr/bin/quonk", "Exec=" + root().toUtf8() + "/usr/bin/quonk");
    QFile copy(services + QStringLiteral("/in.quonk.Quonk.service"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(service);
    copy.close();
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<servicedir>" +
                 services.toUtf8() +
                 "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();

    const Run session =
        run(QStringLiteral("dbus-run-session"),
            {"--config-file=" + config.fileName(), "--",
             QStringLiteral(QUONK_SOURCE_DIR "/tests/packaging/installed-desktop.sh"), root(),
             listening.captured(1), account.captured(1)},
            180000, account.captured(2).toUtf8() + '\n');
    server.terminate();
    server.waitForFinished(5000);
    QVERIFY2(session.status == 0,
             qPrintable(QString::number(session.status) + session.out + session.err));
    QVERIFY2(session.out.contains("uploaded: " + listening.captured(1) + '/'),
             qPrintable(session.out));
    QVERIFY2(
        session.out.contains("actions: capture-area capture-window capture-desktop upload-file "
                             "upload-clipboard toggle-uploads capture-area-edit "
                             "capture-window-edit capture-desktop-edit edit-last-capture "
                             "record-area record-screen record-window stop-recording "
                             "settings retry-unsent \n"),
        qPrintable(session.out));
    // The capture of the Xvfb desktop, uploaded after hello.txt.
    const QStringList history = session.out.section(QStringLiteral("history:\n"), 1)
                                    .section(QStringLiteral("launched"), 0, 0)
                                    .split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(history.size() == 2 && history[0].contains(QRegularExpression("\\.(png|jpg)$")) &&
                 history[1].endsWith(QStringLiteral("hello.txt")),
             qPrintable(session.out + session.err));
    QVERIFY2(session.out.contains("launched"), qPrintable(session.out));
}

// The test itself needs no display, since the graphical programs run as processes of their own.
QTEST_GUILESS_MAIN(tst_Packages)
#include "tst_Packages.moc"
