#include "Http.h"
#include "PostgresCluster.h"
#include "S3Process.h"
#include "ServerProcess.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <vector>

// Two quonk-server processes on one PostgreSQL database and one data folder behave as one
// server; each survives the database going away for a moment.
class TestServerInstances : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void uploadThroughOneIsServedByTheOther();
    void webSessionHoldsOnBoth();
    void revokedUploadTokenIsRefusedOnBoth();
    void twoFactorLimitCountsAcrossBoth();
    void reconnectsAfterDatabaseRestart();
    void unreachableDatabaseStopsStart();
    void sqliteInstallationMovesToPostgresAndS3();
    void killedMidUploadLeavesIntactDatabase();

private:
    QByteArray apiLogin(ServerProcess& server, const QString& email, const QString& code);

    QTemporaryDir m_data;
    QString m_database;
    std::unique_ptr<ServerProcess> m_a, m_b;
};

static const QString kPassword = QStringLiteral("shared-state-1");

static QString csrfOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""));
    return field.match(QString::fromUtf8(page)).captured(1);
}

void TestServerInstances::initTestCase() {
    PostgresCluster& cluster = PostgresCluster::shared();
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.error()));
    m_database = cluster.createDatabase();
    QVERIFY2(!m_database.isEmpty(), qPrintable(cluster.error()));
    const QStringList args = {"--database", m_database, "--hash-rate", "1000"};
    m_a = std::make_unique<ServerProcess>(args, m_data.path());
    m_b = std::make_unique<ServerProcess>(args, m_data.path());
    QVERIFY2(m_a->isRunning(), qPrintable(m_a->log()));
    QVERIFY2(m_b->isRunning(), qPrintable(m_b->log()));
}

QByteArray TestServerInstances::apiLogin(ServerProcess& server, const QString& email,
                                         const QString& code) {
    return Http(server.url())
        .post("/api/auth",
              {{"e", email}, {"p", kPassword}, {"z", "vuxe"}, {"twofactor", "1"}, {"o", code}})
        .body;
}

void TestServerInstances::uploadThroughOneIsServedByTheOther() {
    const QString key = m_a->addUser("shared@example.com", kPassword);
    QVERIFY(!key.isEmpty());
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    UploadParts parts;
    parts.key = key;
    parts.data = png;
    const QStringList fields = QString::fromUtf8(Http(m_a->url()).upload(parts).body).split(',');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0], "0");
    const QString id = fields[2];
    const QString path = QUrl(fields[1]).path();

    Http b(m_b->url());
    const QStringList history =
        QString::fromUtf8(b.post("/api/hist", {{"k", key}}).body).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[1].section(',', 0, 0), id);
    QCOMPARE(b.get(path).body, png);
    const QImage thumb = QImage::fromData(
        QByteArray::fromBase64(b.post("/api/thumb", {{"k", key}, {"i", id}}).body));
    QVERIFY(!thumb.isNull());

    QCOMPARE(b.post("/api/del", {{"k", key}, {"i", id}, {"z", "vuxe"}}).body, QByteArray("0\n"));
    QCOMPARE(Http(m_a->url()).get(path).status, 404);
    QCOMPARE(Http(m_a->url()).post("/api/hist", {{"k", key}}).body, QByteArray("0\n"));
}

void TestServerInstances::webSessionHoldsOnBoth() {
    const QString email = "browser@example.com";
    QVERIFY(!m_a->addUser(email, kPassword).isEmpty());
    // One cookie jar for both, as a browser behind a load balancer has.
    Http a(m_a->url());
    const QString csrf = csrfOf(a.get("/login.html").body);
    QCOMPARE(
        a.post("/login.html", {{"csrf", csrf}, {"email", email}, {"password", kPassword}}).status,
        303);
    const HttpResult mine = a.get("/account");
    QCOMPARE(mine.status, 200);
    const QList<QNetworkCookie> cookies = a.cookies();
    Http b(m_b->url());
    b.setCookies(cookies);
    const HttpResult account = b.get("/account");
    QCOMPARE(account.status, 200);
    QVERIFY(account.body.contains(email.toUtf8()));
    // The forms of one instance are taken by the other.
    QCOMPARE(b.post("/logout", {{"csrf", csrfOf(mine.body)}}).status, 303);
    a.setCookies(cookies);
    QCOMPARE(a.get("/account").status, 303);
}

// A token made on one page and revoked there stops on the other at the next request.
void TestServerInstances::revokedUploadTokenIsRefusedOnBoth() {
    const QString email = "devices@example.com";
    QVERIFY(!m_a->addUser(email, kPassword).isEmpty());
    Http a(m_a->url());
    QString csrf = csrfOf(a.get("/login.html").body);
    QCOMPARE(
        a.post("/login.html", {{"csrf", csrf}, {"email", email}, {"password", kPassword}}).status,
        303);
    csrf = csrfOf(a.get("/account").body);
    const HttpResult file = a.post("/account/uploader", {{"csrf", csrf}, {"device", "tablet"}});
    QCOMPARE(file.status, 200);
    UploadParts parts;
    parts.key = QJsonDocument::fromJson(file.body).object()["Arguments"].toObject()["k"].toString();
    parts.data = "through b";
    parts.withChecksum = false;
    QVERIFY(Http(m_b->url()).upload(parts).body.startsWith("0,"));
    const QString id = QRegularExpression("name=\"id\" value=\"(\\d+)\"")
                           .match(QString::fromUtf8(a.get("/account").body))
                           .captured(1);
    QCOMPARE(a.post("/account/uploader/revoke", {{"csrf", csrf}, {"id", id}}).status, 303);
    QCOMPARE(Http(m_b->url()).upload(parts).body, QByteArray("-1"));
    QCOMPARE(Http(m_a->url()).upload(parts).body, QByteArray("-1"));
}

void TestServerInstances::twoFactorLimitCountsAcrossBoth() {
    const QString email = "codes@example.com";
    QVERIFY(!m_a->addUser(email, kPassword).isEmpty());
    const QString secret = m_a->enableTwoFactor(email, kPassword);
    QVERIFY(!secret.isEmpty());
    // Five wrong codes in turns through both; then even the right one is refused on either.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(apiLogin(i % 2 ? *m_b : *m_a, email, QString("00000%1").arg(i)).left(2),
                 QByteArray("-8"));
    const QString next = ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30);
    QCOMPARE(apiLogin(*m_b, email, next), QByteArray("-9"));
    QCOMPARE(apiLogin(*m_a, email, next), QByteArray("-9"));
}

void TestServerInstances::reconnectsAfterDatabaseRestart() {
    PostgresCluster& cluster = PostgresCluster::shared();
    const QString key = m_a->addUser("restart@example.com", kPassword);
    QVERIFY(!key.isEmpty());
    QVERIFY(cluster.stop());
    QCOMPARE(Http(m_a->url()).post("/api/hist", {{"k", key}}).status, 500);
    QVERIFY2(cluster.start(), qPrintable(cluster.error()));
    // Every pooled connection is broken; each is opened again on its next use.
    for (ServerProcess* server : {m_a.get(), m_b.get()}) {
        for (int i = 0; i < 20; ++i)
            QCOMPARE(Http(server->url()).post("/api/hist", {{"k", key}}).body, QByteArray("0\n"));
        QVERIFY2(server->log().contains("lost the connection to the database"),
                 qPrintable(server->log()));
    }
}

void TestServerInstances::unreachableDatabaseStopsStart() {
    const int port = PostgresCluster::shared().port();
    QProcess server;
    server.start(QUONK_BINARY_DIR "/server/quonk-server",
                 {"--database",
                  QString("postgresql://quonk:hunter2@127.0.0.1:%1/nowhere").arg(port), "--data",
                  m_data.path(), "--listen", "127.0.0.1:0"});
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 1);
    const QString error = QString::fromUtf8(server.readAllStandardError());
    QVERIFY2(error.startsWith(QString("quonk-server: cannot connect to the database at "
                                      "postgresql://quonk:…@127.0.0.1:%1/nowhere: ")
                                  .arg(port)),
             qPrintable(error));
    QVERIFY(!error.contains("hunter2"));
}

// Both copies, the rows to PostgreSQL and the files to a bucket, then a server on the two.
void TestServerInstances::sqliteInstallationMovesToPostgresAndS3() {
    QTemporaryDir data;
    const QString file = data.filePath("quonk.sqlite3");
    QStringList links, keys;
    QString uploadToken;
    QByteArray history;
    QString oldBase;
    QList<QNetworkCookie> session;
    {
        ServerProcess before({"--database", "sqlite:" + file}, data.path());
        QVERIFY2(before.isRunning(), qPrintable(before.log()));
        for (const char* name : {"mover", "stayer"})
            keys << before.addUser(QString(name) + "@example.com", kPassword);
        for (int i = 0; i < 3; ++i) {
            UploadParts parts;
            parts.key = keys[i % 2];
            parts.data = "file " + QByteArray::number(i);
            parts.fileName = QString("f%1.txt").arg(i);
            const QString link =
                QString::fromUtf8(Http(before.url()).upload(parts).body).section(',', 1, 1);
            links << QUrl(link).path();
        }
        QVERIFY(before.admin({"user", "uploader", "mover@example.com", "old laptop"}));
        uploadToken = QJsonDocument::fromJson(before.adminOutput().toUtf8())
                          .object()["Arguments"]
                          .toObject()["k"]
                          .toString();
        history = Http(before.url()).post("/api/hist", {{"k", keys[0]}}).body;
        oldBase = before.url();
        Http browser(before.url());
        const QString csrf = csrfOf(browser.get("/login.html").body);
        browser.post("/login.html",
                     {{"csrf", csrf}, {"email", "mover@example.com"}, {"password", kPassword}});
        session = browser.cookies();
    }

    const QString target = PostgresCluster::shared().createDatabase();
    QProcess migrate;
    const QStringList args = {"migrate", "--from", "sqlite:" + file, "--to", target};
    for (const QString& expected : {QString("accounts: 2 copied, 0 already there\n"),
                                    QString("accounts: 0 copied, 2 already there\n")}) {
        migrate.start(QUONK_BINARY_DIR "/server/quonk-server", args);
        QVERIFY(migrate.waitForFinished(30000));
        const QString said = QString::fromUtf8(migrate.readAllStandardOutput());
        QCOMPARE(migrate.exitCode(), 0);
        QVERIFY2(said.contains(expected), qPrintable(said));
        QVERIFY2(said.contains("uploads: "), qPrintable(said));
    }

    S3Process bucket;
    QVERIFY2(bucket.isRunning(), qPrintable(bucket.log()));
    QProcess copyFiles;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    S3Process::addCredentials(environment);
    copyFiles.setProcessEnvironment(environment);
    copyFiles.start(QUONK_BINARY_DIR "/server/quonk-server",
                    {"--data", data.path(), "--s3-endpoint", bucket.endpoint(), "migrate", "--from",
                     "file:" + data.path(), "--to", "s3://quonk/moved"});
    QVERIFY(copyFiles.waitForFinished(30000));
    QCOMPARE(copyFiles.exitCode(), 0);
    QCOMPARE(bucket.objects("moved/files/").size(), links.size());
    QVERIFY(QDir(data.path()).rename("files", "files.old"));

    ServerProcess after(QStringList{"--database", target} + bucket.serverArgs("moved"),
                        data.path());
    QVERIFY2(after.isRunning(), qPrintable(after.log()));
    Http http(after.url());
    QCOMPARE(http.post("/api/hist", {{"k", keys[0]}}).body,
             history.replace(oldBase.toUtf8(), after.url().toUtf8()));
    for (int i = 0; i < links.size(); ++i)
        QCOMPARE(http.get(links[i]).body, "file " + QByteArray::number(i));
    QVERIFY(http.post("/api/auth", {{"e", "stayer@example.com"}, {"p", kPassword}, {"z", "vuxe"}})
                .body.startsWith("0," + keys[1].toUtf8()));
    Http browser(after.url());
    browser.setCookies(session);
    QCOMPARE(browser.get("/account").status, 200);
    // New rows get ids past the copied ones.
    UploadParts parts;
    parts.key = keys[0];
    parts.data = "new";
    parts.fileName = "new.txt";
    QCOMPARE(QString::fromUtf8(http.upload(parts).body).section(',', 0, 0), "0");
    parts.key = uploadToken;
    parts.withChecksum = false;
    QCOMPARE(QString::fromUtf8(http.upload(parts).body).section(',', 0, 0), "0");
}

void TestServerInstances::killedMidUploadLeavesIntactDatabase() {
    QTemporaryDir data;
    const QString database = PostgresCluster::shared().createDatabase();
    const QStringList args = {"--database", database, "--quota", "0=100000"};
    QString key;
    QFile payload(data.filePath("payload.bin"));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.write(QByteArray(8 << 20, 'q'));
    payload.close();
    for (int round = 0; round < 3; ++round) {
        ServerProcess server(args, data.path());
        QVERIFY2(server.isRunning(), qPrintable(server.log()));
        if (key.isEmpty())
            key = server.addUser("crash@example.com", kPassword);
        std::vector<std::unique_ptr<QProcess>> uploads;
        for (int i = 0; i < 6; ++i) {
            uploads.push_back(std::make_unique<QProcess>());
            uploads.back()->start("curl", {"-s", "--noproxy", "*", "-F", "k=" + key, "-F",
                                           "f=@" + payload.fileName() + ";filename=big.txt",
                                           server.url() + "/api/up"});
        }
        QTest::qWait(150 * (round + 1));
        ::kill(static_cast<pid_t>(server.pid()), SIGKILL);
        for (auto& upload : uploads)
            upload->waitForFinished(30000);
        QVERIFY(server.databaseIntact());
    }
    // Every row that made it has its whole file behind its link.
    ServerProcess server(args, data.path());
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QStringList codes =
        server.sql("SELECT code FROM uploads").split('\n', Qt::SkipEmptyParts);
    for (const QString& code : codes)
        QCOMPARE(Http(server.url()).get("/" + code).body.size(), 8 << 20);
}

QTEST_GUILESS_MAIN(TestServerInstances)
#include "tst_server_instances.moc"
