/*
 * Runs a PostgreSQL server of the tests' own, hands out numbered databases on it and sends SQL to
 * them through psql. The constructor finds the binaries, gives the folder to nobody when root,
 * runs initdb and then tries start() on up to three ports. A failure on that path leaves its text
 * in m_error and m_running false, so callers check isRunning() before asking for a database. The
 * port and the data folder outlive stop(), which lets start() bring the same databases back.
 */
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The newest installed server, e.g. /usr/lib/postgresql/15/bin.
QString serverBinaries() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "9" would come before "15" in descending order. A name
    // that is no whole number counts as 0 and goes last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : found) {
        // A version folder without initdb is passed over: if 17 lacks it and 15 has it, the result
        // is 15's bin folder.
        const QString bin = versions.filePath(version + "/bin");
        if (QFile::exists(bin + "/initdb"))
            return bin;
    }
    return {};
}

// Port 0 lets the system choose. The probe closes on return, so the port was free only at that
// moment; 0 means that listening failed.
int freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool asRoot() {
    return geteuid() == 0;
}

} // namespace

PostgresCluster::PostgresCluster() : m_bin(serverBinaries()) {
    if (m_bin.isEmpty() || !m_dir.isValid()) {
        m_error = QStringLiteral("no PostgreSQL server is installed (postgresql package)");
        return;
    }
    if (asRoot()) {
        // QTemporaryDir makes its folder accessible to its owner alone, so nobody could not work
        // in it without this change of owner.
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(qPrintable(m_dir.path()), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the cluster folder to the user nobody");
            return;
        }
    }
    // No fsync: a test cluster needs to survive a crash of the server, not of the machine.
    // Commits stay synchronous, though: an immediate stop would lose the last ones.
    if (!run(m_bin + "/initdb", {"-D", m_dir.filePath("data"), "-U", "quonk", "--auth=trust", "-E",
                                 "UTF8", "--locale=C", "--no-sync"}))
        return;
    // Another process may take the free port before the server does.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        // Each attempt gets a new port but reuses the data folder that initdb made once. A failed
        // start() has already called stop(), so m_server can be started again.
        m_port = freePort();
        start();
    }
}

// The body runs before the members are destroyed, so the server has ended by the time m_dir
// removes the folder.
PostgresCluster::~PostgresCluster() {
    stop();
}

PostgresCluster& PostgresCluster::shared() {
    static std::unique_ptr<PostgresCluster> cluster;
    // A cluster that failed to start is kept as well: later callers get its error at once instead
    // of waiting through another attempt.
    if (!cluster) {
        cluster = std::make_unique<PostgresCluster>();
        // Stopped while the application still exists, not among the static destructors.
        qAddPostRoutine([] { cluster.reset(); });
    }
    return *cluster;
}

bool PostgresCluster::run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (asRoot())
        process.start(QStringLiteral("runuser"), QStringList{"-u", "nobody", "--", program} + args);
    else
        process.start(program, args);
    // False when time runs out and also when the program could not be started. It has to be tested
    // along with the exit code, since a process that never ran reports a normal exit with code 0.
    const bool finished = process.waitForFinished(60000);
    const QString output = QString::fromUtf8(process.readAll());
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    QFile log(m_dir.filePath("server.log"));
    m_error = program + " failed: " + output +
              (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    return false;
}

bool PostgresCluster::start() {
    // The server listens on loopback only, and its socket goes into the cluster's own folder,
    // where the server's user can write.
    const QStringList args = {"-D", m_dir.filePath("data"),
                              "-c", "listen_addresses=127.0.0.1",
                              "-c", QStringLiteral("port=%1").arg(m_port),
                              "-c", "unix_socket_directories=" + m_dir.path(),
                              "-c", "fsync=off",
                              "-c", "full_page_writes=off",
                              "-c", "max_connections=200"};
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave its database server behind.
    m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (asRoot())
        m_server.start(QStringLiteral("runuser"),
                       QStringList{"-u", "nobody", "--", m_bin + "/postgres"} + args);
    else
        m_server.start(m_bin + "/postgres", args);
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    // Output can arrive in pieces, so it is collected and searched as a whole. The wait ends on
    // the ready line, on the exit of the process or after 60 seconds.
    while (!log.contains("ready to accept connections") &&
           m_server.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
        m_server.waitForReadyRead(200);
        log += m_server.readAll();
    }
    m_running = log.contains("ready to accept connections");
    if (!m_running) {
        m_error = "postgres did not start: " + QString::fromUtf8(log);
        // Ends a server that is alive but never reported ready; for one that has already exited
        // this returns at once.
        stop();
    }
    return m_running;
}

bool PostgresCluster::stop() {
    if (m_server.state() == QProcess::NotRunning)
        return true;
    // SIGQUIT is PostgreSQL's immediate shutdown; the first line of postmaster.pid names the
    // server itself, which runs below runuser when the test is root.
    QFile pidFile(m_dir.filePath("data/postmaster.pid"));
    // A pid file that is missing or unreadable gives 0, and the signal then goes to the process
    // that m_server started itself.
    const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readLine().trimmed().toInt() : 0;
    ::kill(pid > 0 ? pid : static_cast<pid_t>(m_server.processId()), SIGQUIT);
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    m_running = false;
    return true;
}

QString PostgresCluster::createDatabase() {
    // The counter rises even when the command fails, so a name is not tried twice: after a failed
    // db1 comes db2.
    const QString name = QStringLiteral("db%1").arg(++m_databases);
    const QString base = QStringLiteral("postgresql://quonk@127.0.0.1:%1/").arg(m_port);
    bool ok = false;
    // CREATE DATABASE needs a connection to a database that exists already; initdb makes the one
    // named postgres.
    psql(base + "postgres", "CREATE DATABASE " + name, &ok);
    return ok ? base + name : QString();
}

QString PostgresCluster::psql(const QString& url, const QString& sql, bool* ok) {
    QProcess process;
    // -X keeps a personal psqlrc from changing the output, and ON_ERROR_STOP is there so that an
    // SQL error shows in the exit code.
    process.start(m_bin + "/psql",
                  {"-X", "-A", "-t", "-q", "-v", "ON_ERROR_STOP=1", "-d", url, "-c", sql});
    const bool finished = process.waitForFinished(60000);
    const bool success =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Written only on failure, so after a success error() still returns the text of an earlier
    // failure.
    if (!success)
        m_error = QString::fromUtf8(process.readAllStandardError());
    if (ok)
        *ok = success;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
