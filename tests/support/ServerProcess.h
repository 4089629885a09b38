#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class NginxProcess;

// A real quonk-server for one test: started on 127.0.0.1 with a free port and a fresh data
// folder, stopped (and the folder removed) by the destructor.
//
//     ServerProcess server;
//     QVERIFY2(server.isRunning(), qPrintable(server.log()));
//     const QString key = server.addUser("ann@example.com", "password1");
//     // … requests to server.url() + "/api/up" …
//
// With QUONK_TEST_DATABASE=postgresql in the environment the server keeps its metadata in a
// database of PostgresCluster::shared(), one database per data folder; `--database URL` among
// the extra arguments chooses one instead (e.g. for two servers on one database).
//
// With QUONK_TEST_STORAGE=s3 in the environment, uploads go to an S3-compatible server on
// loopback (one per test process; each data folder gets a prefix of its own). With
// QUONK_TEST_PROXY=nginx, two instances on the same database and storage share the work
// behind nginx (round-robin, the shipped proxy settings), and url() is nginx's; `listen` is the
// first one's.
//
// Passwords need at least 8 characters. A two-factor code is accepted once: a second login
// within the same 30 s needs the code of the next step, e.g. totpCode(secret, now + 30).
class ServerProcess {
public:
    // `extraArgs` go before the listen and data options, e.g. {"--max-upload-mb", "1"}.
    // `dataDir` replaces the fresh folder, e.g. to start a second server on the same data;
    // `listen` ("127.0.0.1:PORT") a free port, e.g. to bring a stopped server back.
    explicit ServerProcess(const QStringList& extraArgs = {}, const QString& dataDir = {},
                           const QString& listen = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool isRunning() const;
    QString url() const; // http://127.0.0.1:PORT, no trailing slash
    QString dataDir() const;
    // The --database address: the SQLite file or postgresql://….
    QString databaseUrl() const { return m_database; }
    bool onPostgres() const { return m_database.startsWith("postgresql://"); }
    // Runs SQL on the server's database (sqlite3 or psql) and returns its rows, one a line,
    // fields separated by |.
    QString sql(const QString& query, bool* ok = nullptr);
    // Whether the database passes its engine's integrity checks (SQLite: integrity and foreign
    // keys; PostgreSQL: every B-tree index through amcheck).
    bool databaseIntact();
    // The --storage arguments every run of this server gets (none for the data folder).
    QStringList storageArgs() const { return m_storageArgs; }
    // The names of the stored uploads, wherever they are kept, sorted.
    QStringList storedFiles() const;
    static bool usesS3();
    static bool behindProxy();
    qint64 pid() const { return m_process.processId(); }
    // What the server printed up to its "listening on" line (with --demo: the demo account).
    QString startupOutput() const { return m_startupOutput; }
    // Everything the server wrote to stderr so far (its access log and errors).
    QString log();

    // Runs `quonk-server --data DIR ARGS…` with `stdinText`; true on exit status 0.
    // Its standard output is kept in adminOutput().
    bool admin(const QStringList& args, const QByteArray& stdinText = {});
    QString adminOutput() const { return m_adminOutput; }

    // Creates an account and returns its API key (empty on failure).
    QString addUser(const QString& email, const QString& password);
    QString apiKey(const QString& email);

    // Logs in on the website, turns two-factor login on and returns the base32 secret
    // (empty on failure). The code used for that is spent.
    QString enableTwoFactor(const QString& email, const QString& password);

    // RFC 6238 code (SHA-1, 30 s, 6 digits) for a base32 secret at a Unix time (default: now).
    static QString totpCode(const QString& base32Secret, qint64 unixTime = -1);

    // A zip archive holding one file, quonk.app, with `content`: what `release publish` takes.
    // Empty when it cannot be made.
    static QByteArray releaseArchive(const QByteArray& content);

    // Ends the server (SIGTERM, then SIGKILL) and returns its exit code; the destructor does it
    // too.
    int stop();

private:
    QTemporaryDir m_dir;
    QString m_dataDir;
    QString m_database;
    QStringList m_storageArgs;
    QProcess m_process;
    std::unique_ptr<QProcess> m_second;
    std::unique_ptr<NginxProcess> m_proxy;
    QString m_url;
    QString m_startupOutput;
    QByteArray m_log;
    QString m_adminOutput;
};
