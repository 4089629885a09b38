/*
 * Drives one running server process over HTTP and compares status codes, reply bodies and headers
 * with what the client protocol expects. The tests open accounts through newUser, send files
 * through upload and read the result back through historyLines, so a check of one request often
 * leans on another. The server, alice's key and the list of secrets are shared by the whole run:
 * initTestCase fills them before the first test, and cleanupTestCase stops the server and inspects
 * the log, database and data folder left behind. Tests that count uploads or bytes open accounts
 * of their own, because m_key gathers uploads from several tests.
 */
#include "Http.h"
#include "ServerProcess.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

// The API as the client speaks it, against a real server with small limits: 1 MB files,
// 2 MB for accounts of type 0, and a short list of accepted types.
class TestServerApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row. The slots run in the order declared here, and that order matters: login and keyCheck
    // expect alice to have used 0 bytes, so they must stay ahead of linkHeaders, which uploads
    // with her key.
    void login_data();
    void login();
    void keyCheck();
    void uploadStatuses_data();
    void uploadStatuses();
    void uploadRoundTrip();
    void historyIsNewestFirstAndCapped();
    void deleteTouchesOnlyOwnUploads();
    void linkHeaders_data();
    void linkHeaders();
    void thumbnails();
    void quotaFollowsAccountType();
    void oversizeBodyIsRefusedUnread();
    void malformedRequests_data();
    void malformedRequests();
    void slowClientsDoNotBlockOthers();
    void releaseFiles();

private:
    QString newUser(const QString& name);
    HttpResult upload(const QString& key, const QByteArray& data, const QString& fileName);
    QStringList historyLines(const QString& key);

    // Built together with the test object, so the process is already there when initTestCase asks
    // for it. The tests count on these limits: a file of 1024 * 1024 bytes just fits, and two of
    // them fill the quota of type 0 exactly.
    ServerProcess m_server{
        {"--max-upload-mb", "1", "--quota", "0=2", "--accept-types", "png,jpg,txt,html,svg"}};
    QString m_key;
    // The keys handed out by newUser plus the shared password; cleanupTestCase searches the server
    // log for each of them.
    QStringList m_secrets;
};

// The blank, & and = have a meaning in a form-encoded body, so a login with this password succeeds
// only if client and server escape and unescape it alike.
static const QString kPassword = QStringLiteral("correct horse&battery=staple");

// The name becomes the part of the address before the @, so tests that later need the address,
// such as the quota test, can spell it out. The key is remembered as a secret before it is
// returned.
QString TestServerApi::newUser(const QString& name) {
    const QString key = m_server.addUser(name + "@example.com", kPassword);
    m_secrets << key;
    return key;
}

// The checksum and the flags of UploadParts keep their defaults here; uploadStatuses sets them
// itself. An accepted upload is answered with four fields, "0,link,id,used bytes", which is why
// callers take section 1 for the link and section 2 for the id.
HttpResult TestServerApi::upload(const QString& key, const QByteArray& data,
                                 const QString& fileName) {
    UploadParts parts;
    parts.key = key;
    parts.data = data;
    parts.fileName = fileName;
    return Http(m_server.url()).upload(parts);
}

// The first line is the status and the uploads follow, one per line, so an account with one upload
// gives two lines. An unknown key gives the single line "-1". Empty parts are skipped, so a final
// line break adds no entry.
QStringList TestServerApi::historyLines(const QString& key) {
    const HttpResult reply = Http(m_server.url()).post("/api/hist", {{"k", key}});
    return QString::fromUtf8(reply.body).split('\n', Qt::SkipEmptyParts);
}

// Encodes a real picture in memory, since the thumbnail test needs something the server can
// decode. QBuffer writes straight into bytes, which is complete once save returns.
static QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void TestServerApi::initTestCase() {
    // If this fails, Qt Test skips all the test functions, and the server's own log is shown as
    // the reason.
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
    m_key = newUser("alice");
    QVERIFY(!m_key.isEmpty());
    m_secrets << kPassword;
}

void TestServerApi::cleanupTestCase() {
    // Stopping comes first: the exit code shows an orderly shutdown, and after it the server no
    // longer writes to the log, the database or the folders examined below.
    QCOMPARE(m_server.stop(), 0);
    const QString log = m_server.log();
    for (const QString& secret : std::as_const(m_secrets))
        QVERIFY2(!log.contains(secret), "a secret reached the server log");

    // The database survived all of it, and every stored file belongs to exactly one upload.
    QVERIFY(m_server.databaseIntact());
    bool ok = false;
    QStringList codes =
        m_server.sql("SELECT code FROM uploads", &ok).split('\n', Qt::SkipEmptyParts);
    QVERIFY(ok);
    // The query gives no order, so the codes are sorted before they are compared with the file
    // list. A file without a row and a row without a file both make the lists differ.
    codes.sort();
    QCOMPARE(m_server.storedFiles(), codes);
    const QStringList top =
        QDir(m_server.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Entries are matched by the prefix quonk.sqlite3 because SQLite may keep side files such as
    // -wal and -shm next to the database. Anything else at the top level means that a request
    // wrote outside its folder.
    const QStringList folders = {"files", "thumbs", "release"};
    for (const QString& entry : top)
        QVERIFY2(entry.startsWith("quonk.sqlite3") || folders.contains(entry), qPrintable(entry));
}

void TestServerApi::login_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "alice@example.com" << kPassword << true;
    // The server has to ignore letter case and surrounding blanks in the address, but the reply is
    // the same as for the plain spelling.
    QTest::newRow("address case and blanks") << " Alice@Example.COM " << kPassword << true;
    QTest::newRow("wrong password") << "alice@example.com"
                                    << "correct horse" << false;
    QTest::newRow("unknown address") << "nobody@example.com" << kPassword << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("SQL in address") << "' OR '1'='1" << kPassword << false;
    QTest::newRow("SQL in password") << "alice@example.com"
                                     << "' OR '1'='1' --" << false;
}

void TestServerApi::login() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const HttpResult reply =
        Http(m_server.url())
            .post("/api/auth", {{"e", email}, {"p", password}, {"z", "vuxe"}, {"twofactor", "1"}});
    QCOMPARE(reply.status, 200);
    // An accepted login gives "type,key,expiry,used bytes", here type 0 with no expiry and nothing
    // uploaded yet. A refusal is a bare -1, still with HTTP status 200, and it is the same for an
    // unknown address as for a wrong password.
    QCOMPARE(QString::fromUtf8(reply.body), accepted ? "0," + m_key + ",Never,0" : "-1");
}

void TestServerApi::keyCheck() {
    Http http(m_server.url());
    const QString other = newUser("keycheck");
    // Signs in with a key in place of the password. Both ways of signing in give the same reply.
    const auto check = [&](const QString& email, const QString& key) {
        return http.post("/api/auth", {{"e", email}, {"k", key}, {"z", "vuxe"}}).body;
    };
    QCOMPARE(check("alice@example.com", m_key), ("0," + m_key + ",Never,0").toUtf8());
    // Only the whole key of the very account named by the address counts: a key cut to 20
    // characters fails, and so does the next one, which is valid but belongs to someone else.
    QCOMPARE(check("alice@example.com", m_key.left(20)), QByteArray("-1"));
    QCOMPARE(check("alice@example.com", other), QByteArray("-1"));
    QCOMPARE(check("alice@example.com", ""), QByteArray("-1"));
    QCOMPARE(check("alice@example.com", "' OR 1=1 --"), QByteArray("-1"));
}

// An empty key column asks uploadStatuses to open a new account for the row. The statuses are 0
// for accepted, -1 for the key, -2 for a missing part, -3 for the checksum, -5 for the file type
// and -6 for the size; -4, the quota, is covered in quotaFollowsAccountType.
void TestServerApi::uploadStatuses_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("withChecksum");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("status");
    const QByteArray data = "some bytes";
    const QString good = QString::fromLatin1(Http::md5(data));
    QTest::newRow("accepted") << "" << data << "a.txt" << good << true << true << "0";
    QTest::newRow("checksum in capitals")
        << "" << data << "a.txt" << good.toUpper() << true << true << "0";
    // The name ends in .txt so that it passes the type check and reaches the database. Were it
    // ever run as SQL, the query on uploads in cleanupTestCase would fail.
    QTest::newRow("SQL as file name")
        << "" << data << "x'); DROP TABLE uploads; --.txt" << good << true << true << "0";
    // A file of zero bytes is still a file: its part is present, so the answer is 0 and not the -2
    // of the "no file" row.
    QTest::newRow("empty file") << "" << QByteArray() << "a.txt"
                                << "d41d8cd98f00b204e9800998ecf8427e" << true << true << "0";
    QTest::newRow("wrong key") << "nope" << data << "a.txt" << good << true << true << "-1";
    QTest::newRow("SQL as key") << "' OR 1=1 --" << data << "a.txt" << good << true << true << "-1";
    // Here and in the next row a part is left out altogether, which is told apart from a checksum
    // that is present but wrong.
    QTest::newRow("no checksum") << "" << data << "a.txt" << good << false << true << "-2";
    QTest::newRow("no file") << "" << data << "a.txt" << good << true << false << "-2";
    QTest::newRow("checksum mismatch")
        << "" << data << "a.txt" << QString::fromLatin1(Http::md5("other")) << true << true << "-3";
    QTest::newRow("SQL as checksum") << "" << data << "a.txt"
                                     << "'; DROP TABLE uploads; --" << true << true << "-3";
    QTest::newRow("type not accepted") << "" << data << "a.exe" << good << true << true << "-5";
    QTest::newRow("no extension") << "" << data << "Makefile" << good << true << true << "-5";
    // 1048577 bytes, one over the limit of 1 MB. Such a small excess gets an ordinary reply with
    // -6, unlike the huge lengths in oversizeBodyIsRefusedUnread, which get HTTP 413.
    const QByteArray big(1024 * 1024 + 1, 'x');
    QTest::newRow("one byte too large")
        << "" << big << "a.txt" << QString::fromLatin1(Http::md5(big)) << true << true << "-6";
}

void TestServerApi::uploadStatuses() {
    QFETCH(QString, key);
    QFETCH(QByteArray, data);
    QFETCH(QString, fileName);
    QFETCH(QString, checksum);
    QFETCH(bool, withChecksum);
    QFETCH(bool, withFile);
    QFETCH(QString, status);
    UploadParts parts;
    // A new account per row keeps the bytes of one row out of the quota of the next. Its address
    // comes from the row's name without blanks: "wrong key" would give statuswrongkey, had that
    // row not brought its own key.
    parts.key =
        key.isEmpty() ? newUser(QString("status%1").arg(QTest::currentDataTag()).remove(' ')) : key;
    parts.data = data;
    parts.fileName = fileName;
    parts.checksum = checksum;
    parts.withChecksum = withChecksum;
    parts.withFile = withFile;
    const HttpResult reply = Http(m_server.url()).upload(parts);
    QCOMPARE(reply.status, 200);
    QCOMPARE(QString::fromUtf8(reply.body).section(',', 0, 0), status);
    // A refusal consists of the code alone, with no further fields and no line break.
    if (status != "0")
        QCOMPARE(reply.body, status.toUtf8());
}

void TestServerApi::uploadRoundTrip() {
    const QString key = newUser("roundtrip");
    const QByteArray data = png(40, 30);
    // The name carries path steps with both kinds of slash, a comma, quotes, a letter outside
    // ASCII and a line break, each of which could spoil a path, a header or a comma-separated
    // history line.
    const HttpResult reply = upload(key, data, QString::fromUtf8("../..\\x/a,b \"é\"\n.png"));
    const QStringList fields = QString::fromUtf8(reply.body).split(',');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0], "0");
    // The link must be the server's own address followed by a single path segment of at least
    // eight characters that need no escaping in a URL.
    QVERIFY2(
        QRegularExpression("^" + QRegularExpression::escape(m_server.url()) + "/[A-Za-z0-9_-]{8,}$")
            .match(fields[1])
            .hasMatch(),
        qPrintable(fields[1]));
    // The last field is the account's total, which equals the file size only because this is the
    // first upload of a new account.
    QCOMPARE(fields[3], QString::number(data.size()));

    // The link itself serves as the base address, hence the empty path. This fetch counts as a
    // view, and the history below must show it.
    const HttpResult served = Http(fields[1]).get("");
    QCOMPARE(served.status, 200);
    QCOMPARE(served.body, data);
    QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));

    const QStringList lines = historyLines(key);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "0");
    QVERIFY(
        QRegularExpression(R"(^\d+,\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,)").match(lines[1]).hasMatch());
    QCOMPARE(lines[1].section(',', 0, 0), fields[2]);
    QCOMPARE(lines[1].section(',', 2, 2), fields[1]);
    // The name has a comma of its own, so it is cut out from both ends: id, time and link stand
    // before it, views and size after it. The line falls into seven pieces, and 3 to -3 picks the
    // fourth and fifth. The folders and the line break are gone, and the quotes show up as %22.
    QCOMPARE(lines[1].section(',', 3, -3), QString::fromUtf8("a,b %22é%22.png"));
    QCOMPARE(lines[1].section(',', -2, -2), "1"); // the GET above
    QCOMPARE(lines[1].section(',', -1), QString::number(data.size()));
}

void TestServerApi::historyIsNewestFirstAndCapped() {
    const QString key = newUser("history");
    // Ids are put in front as they arrive, so ids[0] is the latest upload, matching the order
    // expected of the history.
    QStringList ids;
    for (int i = 0; i < 12; ++i)
        ids.prepend(
            QString::fromUtf8(upload(key, QByteArray::number(i), QString("%1.txt").arg(i)).body)
                .section(',', 2, 2));
    const QStringList lines = historyLines(key);
    // Twelve uploads, but only the ten newest are listed, plus the status line. The loop expects
    // 11.txt in lines[1] and 2.txt in lines[10]; 0.txt and 1.txt have dropped out.
    QCOMPARE(lines.size(), 11);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(lines[i + 1].section(',', 0, 0), ids[i]);
        QCOMPARE(lines[i + 1].section(',', 3, 3), QString("%1.txt").arg(11 - i));
    }
    QCOMPARE(historyLines("not a key"), QStringList{"-1"});
}

void TestServerApi::deleteTouchesOnlyOwnUploads() {
    Http http(m_server.url());
    const QString ann = newUser("ann"), bob = newUser("bob");
    const QString annLink = QString::fromUtf8(upload(ann, "ann", "a.txt").body).section(',', 1, 1);
    const QString annId = historyLines(ann)[1].section(',', 0, 0);
    upload(bob, "bob", "b.txt");
    const QString bobId = historyLines(bob)[1].section(',', 0, 0);

    // Another account's id, garbage ids and a wrong key change nothing.
    for (const QString& id : {bobId, QString("x"), QString("1 OR 1=1"), QString("")})
        QCOMPARE(http.post("/api/del", {{"k", ann}, {"i", id}, {"z", "vuxe"}}).body.count('\n'), 2);
    QCOMPARE(http.post("/api/del", {{"k", "nope"}, {"i", annId}, {"z", "vuxe"}}).body,
             QByteArray("-1"));
    // Bob still has his status line and one upload, although ann sent his id.
    QCOMPARE(historyLines(bob).size(), 2);

    const HttpResult reply = http.post("/api/del", {{"k", ann}, {"i", annId}, {"z", "vuxe"}});
    // A delete answers with what is left, in the manner of the history: two line breaks while
    // ann's upload was there, and only the status line now that it is gone. Its link must stop
    // working at once.
    QCOMPARE(reply.body, QByteArray("0\n"));
    QCOMPARE(Http(annLink).get("").status, 404);
}

void TestServerApi::linkHeaders_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("attachment");
    // Text and pictures may open in the browser. HTML and SVG can carry scripts, so they have to
    // be sent as attachments.
    QTest::newRow("text") << "notes.txt" << QByteArray("text/plain; charset=utf-8") << false;
    // The extension in capitals shows that case plays no part in accepting the file or in choosing
    // its type.
    QTest::newRow("jpeg") << "photo.JPG" << QByteArray("image/jpeg") << false;
    QTest::newRow("html") << "page.html" << QByteArray("text/html; charset=utf-8") << true;
    QTest::newRow("svg") << "drawing.svg" << QByteArray("image/svg+xml") << true;
}

void TestServerApi::linkHeaders() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, attachment);
    // The same markup goes into each row, even the one named .JPG, so the served type must follow
    // from the file name and not from the content. With nosniff the browser keeps to that type as
    // well.
    const QByteArray data = "<script>alert(1)</script>";
    const QString link = QString::fromUtf8(upload(m_key, data, fileName).body).section(',', 1, 1);
    const HttpResult served = Http(link).get("");
    QCOMPARE(served.body, data);
    QCOMPARE(served.header("Content-Type"), contentType);
    QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(served.header("Content-Disposition").startsWith("attachment"), attachment);
    // A code that belongs to no upload is a plain 404.
    QCOMPARE(Http(m_server.url()).get("/ZZZZZZZZZZ").status, 404);
}

void TestServerApi::thumbnails() {
    Http http(m_server.url());
    const QString key = newUser("thumbs");
    const QString pictureId =
        QString::fromUtf8(upload(key, png(800, 400), "wide.png").body).section(',', 2, 2);
    const QString textId = QString::fromUtf8(upload(key, "text", "t.txt").body).section(',', 2, 2);
    for (int round = 0; round < 2; ++round) { // made, then cached
        const HttpResult reply = http.post("/api/thumb", {{"k", key}, {"i", pictureId}});
        // The thumbnail arrives as base64 text. A refusal such as -1 doesn't decode to a picture,
        // so the size comparison would catch it.
        const QImage thumb = QImage::fromData(QByteArray::fromBase64(reply.body));
        // The longer side shrinks to 256 and the proportions stay: 800 x 400 times 0.32 is 256 x
        // 128.
        QCOMPARE(thumb.size(), QSize(256, 128));
    }
    // No thumbnail for a text file, for a picture of another account even with a valid key, or for
    // an id that doesn't exist; the three refusals look the same.
    QCOMPARE(http.post("/api/thumb", {{"k", key}, {"i", textId}}).body, QByteArray("-1"));
    QCOMPARE(http.post("/api/thumb", {{"k", m_key}, {"i", pictureId}}).body, QByteArray("-1"));
    QCOMPARE(http.post("/api/thumb", {{"k", key}, {"i", "999999"}}).body, QByteArray("-1"));
    QCOMPARE(http.post("/api/warm", {{"k", key}}).status, 200);
}

void TestServerApi::quotaFollowsAccountType() {
    const QString key = newUser("quota");
    const QByteArray mib(1024 * 1024, 'q');
    // Two files of 1048576 bytes bring the account to 2097152, exactly its quota, which is
    // allowed. The next single byte is refused with -4.
    QCOMPARE(upload(key, mib, "1.txt").body.left(2), QByteArray("0,"));
    QCOMPARE(upload(key, mib, "2.txt").body.left(2), QByteArray("0,"));
    QCOMPARE(upload(key, "1", "3.txt").body, QByteArray("-4"));
    // The type is changed while the server is running, and the very next upload must go by it.
    QVERIFY(m_server.admin({"user", "set-type", "quota@example.com", "1"}));
    const QStringList reply = QString::fromUtf8(upload(key, "1", "3.txt").body).split(',');
    QCOMPARE(reply.value(0), "0");
    // 2097153 bytes: the two large files and the one byte just accepted. The byte refused earlier
    // must not have been counted.
    QCOMPARE(reply.value(3), QString::number(2 * mib.size() + 1));
    // A lapsed paid account is back to the free quota.
    QVERIFY(m_server.admin({"user", "set-type", "quota@example.com", "1", "2000-01-01"}));
    QCOMPARE(upload(key, "1", "4.txt").body, QByteArray("-4"));
    const QByteArray auth =
        Http(m_server.url()).post("/api/auth", {{"e", "quota@example.com"}, {"k", key}}).body;
    // The reply still names type 1 and the past expiry date. Only the quota falls back, and the
    // stored files stay counted.
    QCOMPARE(auth, ("1," + key + ",2000-01-01," + QString::number(2 * mib.size() + 1)).toUtf8());
}

void TestServerApi::oversizeBodyIsRefusedUnread() {
    Http http(m_server.url());
    // The header block is left open so that each request below can add its own Content-Length and
    // the closing blank line.
    const QByteArray head = "POST /api/up HTTP/1.1\r\nHost: x\r\n"
                            "Content-Type: multipart/form-data; boundary=b\r\n";
    // Only the head is sent: the answer must come without waiting for 2 GB.
    const QByteArray answer = http.raw(head + "Content-Length: 2147483648\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
    // This number doesn't fit into 64 bits. It must not wrap round to a small length that would be
    // let through.
    const QByteArray overflow = http.raw(head + "Content-Length: 99999999999999999999999\r\n\r\n");
    // nginx refuses a length it cannot read as a bad request.
    const bool refused = overflow.startsWith("HTTP/1.1 413") ||
                         (ServerProcess::behindProxy() && overflow.startsWith("HTTP/1.1 400"));
    QVERIFY2(refused, overflow.constData());
    // An ordinary request afterwards shows that the server is still serving.
    QCOMPARE(historyLines(m_key).value(0), "0");
}

void TestServerApi::malformedRequests_data() {
    QTest::addColumn<QByteArray>("request");
    // The Content-Length is computed from the body, so the fault lies only in the type or body
    // under test. Connection: close has the server hang up after its answer.
    const auto multipart = [](const QByteArray& type, const QByteArray& body) {
        return "POST /api/up HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + type +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::newRow("no boundary") << multipart("multipart/form-data", "--b\r\n\r\n");
    QTest::newRow("boundary never closed")
        << multipart("multipart/form-data; boundary=b",
                     "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nkey");
    QTest::newRow("part without headers")
        << multipart("multipart/form-data; boundary=b", "--b\r\n\r\n\r\n--b--\r\n");
    QTest::newRow("garbage") << multipart("multipart/form-data; boundary=b",
                                          QByteArray(500, '\x07'));
    QTest::newRow("not multipart") << multipart("text/plain", "k=1");
    QTest::newRow("bad length") << QByteArray(
        "POST /api/hist HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n");
    QTest::newRow("length not a number")
        << QByteArray("POST /api/hist HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n");
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 / HTTP/9\r\n\r\n");
    // A single header value of 100000 characters.
    QTest::newRow("huge header") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(100000, 'a') +
                                               "\r\n\r\n");
    QTest::newRow("path escape") << QByteArray(
        "GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // %2F is an encoded slash: decoded, the name becomes ../quonk.sqlite3, which is what the
    // database in the data folder is called.
    QTest::newRow("dl escape") << QByteArray(
        "GET /dl/..%2Fquonk.sqlite3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

void TestServerApi::malformedRequests() {
    QFETCH(QByteArray, request);
    // The bytes go out exactly as written, and no answer at all is also accepted, since a server
    // may just drop such a connection.
    const QByteArray answer = Http(m_server.url()).raw(request, 1000);
    if (!answer.isEmpty()) {
        // In "HTTP/1.1 404" the status starts at position 9 and has three digits.
        const int status = answer.mid(9, 3).toInt();
        // A 200 passes only if its body starts with a minus sign, the mark of a refusal such as
        // -2. Real content or a 5xx fails the row.
        const bool refusedAsStatus = status == 200 && answer.contains("\r\n\r\n-");
        QVERIFY2(refusedAsStatus || (status >= 400 && status < 500), answer.left(200).constData());
    }
    QCOMPARE(historyLines(m_key).value(0), "0");
}

void TestServerApi::slowClientsDoNotBlockOthers() {
    QList<QTcpSocket*> stalled;
    for (int i = 0; i < 4; ++i) {
        // The test object is the parent, so the sockets are still freed if a check returns early
        // and the qDeleteAll at the end isn't reached.
        auto* socket = new QTcpSocket(this);
        socket->connectToHost("127.0.0.1", static_cast<quint16>(QUrl(m_server.url()).port()));
        QVERIFY(socket->waitForConnected());
        // Promises 100000 bytes but sends only the first boundary line, which leaves the server
        // waiting for the rest.
        socket->write("POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                      "boundary=b\r\nContent-Length: 100000\r\n\r\n--b\r\n");
        socket->waitForBytesWritten();
        stalled << socket;
    }
    // All four connections are still open and unfinished here, so this upload has to get through
    // beside them.
    QCOMPARE(upload(m_key, "meanwhile", "m.txt").body.left(2), QByteArray("0,"));
    // The server gives up on them after its read timeout, answering with at most a 4xx.
    QTcpSocket* first = stalled.first();
    // The macro keeps the event loop turning, without which the socket wouldn't notice the
    // hang-up. Data received before it can still be read afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, 20000);
    const QByteArray answer = first->readAll();
    QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 4"), answer.constData());
    qDeleteAll(stalled);
}

void TestServerApi::releaseFiles() {
    Http http(m_server.url());
    // Nothing may have been published before this point, so no other test should publish a release
    // ahead of this one.
    QCOMPARE(http.get("/dl/quonk-mac.txt").status, 404);
    QTemporaryDir dir;
    const QByteArray archive = ServerProcess::releaseArchive("the application");
    QFile zip(dir.filePath("q.zip")), sig(dir.filePath("q.sig"));
    QVERIFY(!archive.isEmpty() && zip.open(QIODevice::WriteOnly) && sig.open(QIODevice::WriteOnly));
    zip.write(archive);
    // Filler bytes; the test only checks that they are served back unchanged.
    sig.write(QByteArray(64, '\x5a'));
    // Closing writes out what QFile still buffers, so the admin command finds complete files.
    zip.close();
    sig.close();
    // A version that isn't a plain number and an archive that doesn't exist are both turned down.
    // The version served afterwards must be 123 and not 7.
    QVERIFY(!m_server.admin({"release", "publish", "12a", zip.fileName(), sig.fileName()}));
    QVERIFY(!m_server.admin({"release", "publish", "7", dir.filePath("missing"), sig.fileName()}));
    QVERIFY(m_server.admin({"release", "publish", "123", zip.fileName(), sig.fileName()}));
    QCOMPARE(http.get("/dl/quonk-mac.txt").body, QByteArray("123\n"));
    QCOMPARE(http.get("/dl/quonk-mac.zip").body, archive);
    QCOMPARE(http.get("/dl/quonk-mac.zip.sig").body, QByteArray(64, '\x5a'));
    QCOMPARE(http.get("/dl/other.txt").status, 404);
}

// No GUI application is needed: QImage works without one, and the sockets only need the core event
// loop.
QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
