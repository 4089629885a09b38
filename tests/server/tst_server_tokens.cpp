#include "Http.h"
#include "ServerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// Upload tokens and the custom uploader files that carry them: made on the account page and by
// the admin command, good for an upload and for nothing else, revoked at once.
class TestServerTokens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void adminFileUploadsToTheAccount();
    void tokenIsRefusedBeyondUpload_data();
    void tokenIsRefusedBeyondUpload();
    void accountPageMakesListsAndRevokes();
    void deviceNames_data();
    void deviceNames();
    void tokensAreStoredAsDigests();
    void passwordResetRevokesTokens();

private:
    // Logs a browser in on the website and returns the CSRF token of its account page.
    QString logIn(Http& browser, const QString& email);
    // A token from the admin command, its file checked on the way.
    QString adminToken(const QString& email, const QString& device);
    // The upload as the file describes it: the token in "k", the file in "f", no checksum.
    HttpResult uploadWith(const QString& token, const QByteArray& data,
                          const QString& fileName = "shot.png");

    ServerProcess m_server{{"--hash-rate", "1000"}};
    QStringList m_secrets;
};

static const QString kPassword = QStringLiteral("tokens-are-not-keys");

static QString csrfOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""));
    return field.match(QString::fromUtf8(page)).captured(1);
}

static QByteArray png() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDw"
        "ADhgGAWjR9awAAAABJRU5ErkJggg==");
}

static QJsonObject uploaderOf(const QByteArray& file) {
    return QJsonDocument::fromJson(file).object();
}

static QString tokenOf(const QJsonObject& uploader) {
    return uploader["Arguments"].toObject()["k"].toString();
}

void TestServerTokens::initTestCase() {
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
    m_secrets << kPassword;
}

void TestServerTokens::cleanupTestCase() {
    m_server.stop();
    const QString log = m_server.log();
    for (const QString& secret : std::as_const(m_secrets))
        QVERIFY2(!log.contains(secret), "a secret reached the server log");
    QVERIFY(m_server.databaseIntact());
}

QString TestServerTokens::logIn(Http& browser, const QString& email) {
    const QString csrf = csrfOf(browser.get("/login.html").body);
    const HttpResult login =
        browser.post("/login.html", {{"csrf", csrf}, {"email", email}, {"password", kPassword}});
    if (login.status != 303)
        return {};
    return csrfOf(browser.get("/account").body);
}

QString TestServerTokens::adminToken(const QString& email, const QString& device) {
    if (!m_server.admin({"--public-url", m_server.url(), "user", "uploader", email, device}))
        return {};
    const QJsonObject uploader = uploaderOf(m_server.adminOutput().toUtf8());
    if (uploader["RequestURL"].toString() != m_server.url() + "/api/up")
        return {};
    const QString token = tokenOf(uploader);
    m_secrets << token;
    return token;
}

HttpResult TestServerTokens::uploadWith(const QString& token, const QByteArray& data,
                                        const QString& fileName) {
    UploadParts parts;
    parts.key = token;
    parts.data = data;
    parts.fileName = fileName;
    parts.withChecksum = false;
    return Http(m_server.url()).upload(parts);
}

void TestServerTokens::adminFileUploadsToTheAccount() {
    const QString key = m_server.addUser("admin-made@example.com", kPassword);
    m_secrets << key;
    QVERIFY(!m_server.admin({"user", "uploader", "nobody@example.com", "laptop"}));
    QVERIFY(m_server.admin(
        {"--public-url", m_server.url(), "user", "uploader", "admin-made@example.com", "laptop"}));
    const QJsonObject uploader = uploaderOf(m_server.adminOutput().toUtf8());
    const QString token = tokenOf(uploader);
    m_secrets << token;
    QCOMPARE(token.size(), 32);
    QVERIFY(token != key);
    QCOMPARE(uploader["RequestMethod"].toString(), "POST");
    QCOMPARE(uploader["Body"].toString(), "MultipartFormData");
    QCOMPARE(uploader["FileFormName"].toString(), "f");
    QCOMPARE(uploader["DestinationType"].toString(), "ImageUploader, TextUploader, FileUploader");
    QCOMPARE(uploader["Arguments"].toObject().keys(), QStringList{"k"});

    const QByteArray data = "not really a picture, but bytes all the same";
    const HttpResult stored = uploadWith(token, data);
    QCOMPARE(stored.status, 200);
    // The link is where the file's RegexList finds it.
    const QRegularExpression link(uploader["RegexList"].toArray()[0].toString());
    const QString url = link.match(QString::fromUtf8(stored.body)).captured(1);
    QVERIFY2(url.startsWith(m_server.url() + "/"), stored.body.constData());
    QCOMPARE(Http(m_server.url()).get(QUrl(url).path()).body, data);
    QCOMPARE(uploader["URL"].toString(), "{regex:1|1}");

    // The account's own upload: in its history and its usage.
    const QByteArray history = Http(m_server.url()).post("/api/hist", {{"k", key}}).body;
    QVERIFY(history.contains(url.toUtf8() + ",shot.png,1," + QByteArray::number(data.size())));
    QVERIFY(stored.body.endsWith("," + QByteArray::number(data.size())));
    // A checksum, when one is sent, is still checked.
    UploadParts parts;
    parts.key = token;
    parts.data = data;
    parts.checksum = QString(32, 'a');
    QCOMPARE(Http(m_server.url()).upload(parts).body, QByteArray("-3"));
    parts.checksum.clear();
    QVERIFY(Http(m_server.url()).upload(parts).body.startsWith("0,"));
    // A key still needs its checksum.
    parts.key = key;
    parts.withChecksum = false;
    QCOMPARE(Http(m_server.url()).upload(parts).body, QByteArray("-2"));
}

void TestServerTokens::tokenIsRefusedBeyondUpload_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Fields>("fields");
    // "ID" stands for the id of the token's own upload.
    QTest::newRow("history") << "/api/hist" << Fields{};
    QTest::newRow("delete") << "/api/del" << Fields{{"i", "ID"}};
    QTest::newRow("thumbnail") << "/api/thumb" << Fields{{"i", "ID"}};
    QTest::newRow("warm") << "/api/warm" << Fields{};
    QTest::newRow("web login token") << "/api/weblogin" << Fields{};
    QTest::newRow("key login") << "/api/auth"
                               << Fields{{"e", "refused@example.com"},
                                         {"z", "vuxe"},
                                         {"twofactor", "1"}};
    QTest::newRow("sign-in link") << "/login/go/" << Fields{};
}

void TestServerTokens::tokenIsRefusedBeyondUpload() {
    QFETCH(QString, path);
    QFETCH(Fields, fields);
    static QString key, token;
    if (token.isEmpty()) {
        key = m_server.addUser("refused@example.com", kPassword);
        m_secrets << key;
        token = adminToken("refused@example.com", "phone");
    }
    const HttpResult stored = uploadWith(token, png());
    QVERIFY(stored.body.startsWith("0,"));
    const QString link = QString::fromUtf8(stored.body).section(',', 1, 1);
    const QString id = QString::fromUtf8(stored.body).section(',', 2, 2);
    for (auto& field : fields)
        field.second.replace("ID", id);
    // Whatever a key that is no key gets, a token gets too.
    const auto answer = [&](const QString& secret) {
        Http http(m_server.url());
        const HttpResult reply =
            path == "/login/go/"
                ? http.get(path + "?k=" + QUrl::toPercentEncoding(secret))
                : http.post(path, Fields(fields) << qMakePair(QString("k"), secret));
        return QByteArray::number(reply.status) + ' ' + reply.header("Location") + ' ' + reply.body;
    };
    const QByteArray wrong = answer(QString(32, 'x'));
    QCOMPARE(answer(token), wrong);
    QVERIFY(Http(m_server.url()).post("/api/hist", {{"k", key}}).body.contains(link.toUtf8()));
    QVERIFY(answer(key) != wrong);
}

void TestServerTokens::accountPageMakesListsAndRevokes() {
    const QString email = "page-made@example.com";
    m_server.addUser(email, kPassword);
    Http browser(m_server.url());
    const QString csrf = logIn(browser, email);
    QVERIFY(!csrf.isEmpty());
    QVERIFY(browser.get("/account").body.contains("Custom uploader file"));
    // An account that must set up two-factor login first gets no token before that either.
    QVERIFY(m_server.admin({"user", "require-2fa", email}));
    const HttpResult early = browser.post("/account/uploader", {{"csrf", csrf}, {"device", "x"}});
    QCOMPARE(early.status, 400);
    QVERIFY(early.body.contains("Turn on two-factor login first"));
    QVERIFY(!m_server.enableTwoFactor(email, kPassword).isEmpty());

    const HttpResult made =
        browser.post("/account/uploader", {{"csrf", csrf}, {"device", "  Desk <top>  "}});
    QCOMPARE(made.status, 200);
    QVERIFY(made.header("Content-Disposition").startsWith("attachment; filename=\""));
    QVERIFY(made.header("Content-Disposition").endsWith("-Desk__top_.sxcu\""));
    QCOMPARE(made.header("Cache-Control"), QByteArray("no-store"));
    const QJsonObject uploader = uploaderOf(made.body);
    const QString token = tokenOf(uploader);
    m_secrets << token;
    QCOMPARE(uploader["RequestURL"].toString(), m_server.url() + "/api/up");
    QCOMPARE(uploader["Name"].toString(), QUrl(m_server.url()).authority() + " (Desk <top>)");

    QByteArray page = browser.get("/account").body;
    QVERIFY(page.contains("<td>Desk &lt;top&gt;</td>"));
    QVERIFY(page.contains("</td><td>never</td>"));
    QVERIFY(!page.contains(token.toUtf8()));
    QVERIFY(uploadWith(token, "from the desk").body.startsWith("0,"));
    page = browser.get("/account").body;
    QVERIFY(!page.contains("</td><td>never</td>"));
    const QString id = QRegularExpression("name=\"id\" value=\"(\\d+)\"").match(page).captured(1);
    QVERIFY(!id.isEmpty());

    // Another account cannot revoke it, nor a forged form.
    const QString other = "other-page@example.com";
    m_server.addUser(other, kPassword);
    Http stranger(m_server.url());
    const QString strangerCsrf = logIn(stranger, other);
    QCOMPARE(stranger.post("/account/uploader/revoke", {{"csrf", strangerCsrf}, {"id", id}}).status,
             303);
    QCOMPARE(browser.post("/account/uploader/revoke", {{"id", id}}).status, 403);
    QVERIFY(uploadWith(token, "still good").body.startsWith("0,"));

    const HttpResult revoked =
        browser.post("/account/uploader/revoke", {{"csrf", csrf}, {"id", id}});
    QCOMPARE(revoked.status, 303);
    QCOMPARE(revoked.header("Location"), QByteArray("/account"));
    QCOMPARE(uploadWith(token, "too late").body, QByteArray("-1"));
    QVERIFY(!browser.get("/account").body.contains("Desk &lt;top&gt;"));
    // A browser that is not logged in makes none.
    Http anonymous(m_server.url());
    const QString anonymousCsrf = csrfOf(anonymous.get("/login.html").body);
    const HttpResult nobody =
        anonymous.post("/account/uploader", {{"csrf", anonymousCsrf}, {"device", "x"}});
    QCOMPARE(nobody.header("Location"), QByteArray("/login.html"));
}

void TestServerTokens::deviceNames_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "work laptop" << true;
    QTest::newRow("non-ASCII") << "Jürgen’s Rechner" << true;
    QTest::newRow("64 bytes") << QString(64, 'd') << true;
    QTest::newRow("65 bytes") << QString(65, 'd') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << "   " << false;
    QTest::newRow("line break") << "a\nb" << false;
}

void TestServerTokens::deviceNames() {
    QFETCH(QString, device);
    QFETCH(bool, accepted);
    static bool made = false;
    if (!made)
        made = !m_server.addUser("devices@example.com", kPassword).isEmpty();
    Http browser(m_server.url());
    const QString csrf = logIn(browser, "devices@example.com");
    const HttpResult page = browser.post("/account/uploader", {{"csrf", csrf}, {"device", device}});
    QCOMPARE(page.status, accepted ? 200 : 400);
    if (accepted)
        m_secrets << tokenOf(uploaderOf(page.body));
    else
        QVERIFY(page.body.contains("Name the device"));
    QCOMPARE(m_server.admin({"user", "uploader", "devices@example.com", device}), accepted);
    if (accepted)
        m_secrets << tokenOf(uploaderOf(m_server.adminOutput().toUtf8()));
}

void TestServerTokens::tokensAreStoredAsDigests() {
    m_server.addUser("digest@example.com", kPassword);
    const QString token = adminToken("digest@example.com", "digest device");
    QVERIFY(uploadWith(token, "x").body.startsWith("0,"));
    bool ok = false;
    const QString rows = m_server.sql("SELECT * FROM upload_tokens", &ok);
    QVERIFY(ok && rows.contains("digest device"));
    QVERIFY(!rows.contains(token));
    QCOMPARE(m_server.sql("SELECT DISTINCT length(token_hash) FROM upload_tokens"), "32");
    if (m_server.onPostgres())
        return;
    // The database's own bytes, the log of recent writes too.
    for (const QString& path : {m_server.databaseUrl(), m_server.databaseUrl() + "-wal"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains(token.toUtf8()), qPrintable(path));
    }
}

void TestServerTokens::passwordResetRevokesTokens() {
    const QString email = "reset-tokens@example.com";
    m_server.addUser(email, kPassword);
    const QString token = adminToken(email, "old device");
    QVERIFY(uploadWith(token, "before").body.startsWith("0,"));
    QVERIFY(m_server.admin({"user", "reset-token", email}));
    const QString reset = m_server.adminOutput().trimmed();
    m_secrets << reset;
    Http browser(m_server.url());
    const QString csrf = csrfOf(browser.get("/reset_password.html").body);
    QCOMPARE(
        browser
            .post(
                "/reset_password.html",
                {{"csrf", csrf}, {"email", email}, {"token", reset}, {"password", kPassword + "2"}})
            .status,
        200);
    QCOMPARE(uploadWith(token, "after").body, QByteArray("-1"));
}

QTEST_GUILESS_MAIN(TestServerTokens)
#include "tst_server_tokens.moc"
