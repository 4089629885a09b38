#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: initdb and pg_ctl (Debian's postgresql package) in a
// temporary folder, on a free port of 127.0.0.1 with password-less logins, removed by the
// destructor. PostgreSQL refuses to run as root, so as root it runs as the user nobody.
//
//     PostgresCluster& cluster = PostgresCluster::shared();
//     QVERIFY2(cluster.isRunning(), qPrintable(cluster.error()));
//     const QString url = cluster.createDatabase(); // postgresql://quonk@127.0.0.1:PORT/dbN
//     QCOMPARE(cluster.psql(url, "SELECT count(*) FROM uploads"), "3");
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // One cluster for the whole test process, started on first use.
    static PostgresCluster& shared();

    bool isRunning() const { return m_running; }
    // Why the cluster did not start or the last command failed, with the server's log.
    QString error() const { return m_error; }
    int port() const { return m_port; }

    // A new empty database; returns its address, empty on failure.
    QString createDatabase();
    // Runs SQL on the database at `url` and returns what it printed (unaligned, rows only,
    // fields separated by |); `ok` says whether it succeeded.
    QString psql(const QString& url, const QString& sql, bool* ok = nullptr);

    // Stops the server at once, as a crash would; `start` brings it back on the same port.
    bool stop();
    bool start();

private:
    bool run(const QString& program, const QStringList& args);

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_bin;
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
    QString m_error;
};
