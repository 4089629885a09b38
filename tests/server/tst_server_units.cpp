#include "AccessLog.h"
#include "Base32.h"
#include "BodyPace.h"
#include "ByteRange.h"
#include "ClientAddress.h"
#include "ContentTypes.h"
#include "Database.h"
#include "FailedAttempts.h"
#include "FileStore.h"
#include "HashGate.h"
#include "Html.h"
#include "Multipart.h"
#include "PartBuffer.h"
#include "RateLimits.h"
#include "ReplyText.h"
#include "Secrets.h"
#include "Totp.h"
#include "UploadName.h"
#include "WebLogins.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

class TestServerUnits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Secrets::initialize()); }
    void totpMatchesRfc6238_data();
    void totpMatchesRfc6238();
    void totpAcceptsOneStepEitherSide();
    void base32_data();
    void base32();
    void replyTexts();
    void uploadNames_data();
    void uploadNames();
    void browserRunnableTypesAreDownloads_data();
    void browserRunnableTypesAreDownloads();
    void htmlEscapesEveryActiveCharacter();
    void multipartBoundary_data();
    void multipartBoundary();
    void multipartParts_data();
    void multipartParts();
    void clientAddressKeys_data();
    void clientAddressKeys();
    void clientBehindProxy_data();
    void clientBehindProxy();
    void bodyPace_data();
    void bodyPace();
    void databaseAddressHidesPassword_data();
    void databaseAddressHidesPassword();
    void backOffDelays_data();
    void backOffDelays();
    void passwordBackOffIsPerClient();
    void codesAreLimitedPerAccount();
    void rateLimitsRefill();
    void hashGateCapsClientsAndTotal();
    void webLoginTokensAreSpentAndExpire();
    void byteRanges_data();
    void byteRanges();
    void accessLogLines_data();
    void accessLogLines();
    void fileStoreSweepsOnlyAbandonedFiles();
    void partBuffersKeepToTheirBudget();

private:
    QTemporaryDir m_dir;
    int m_databases = 0;
    std::unique_ptr<Database> freshDatabase();
};

std::unique_ptr<Database> TestServerUnits::freshDatabase() {
    const QString file = m_dir.filePath(QString("db%1.sqlite3").arg(++m_databases));
    return std::make_unique<Database>(file.toStdString());
}

void TestServerUnits::totpMatchesRfc6238_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    // Appendix B, SHA-1 rows.
    QTest::newRow("59") << qint64(59) << "94287082";
    QTest::newRow("1111111109") << qint64(1111111109) << "07081804";
    QTest::newRow("1111111111") << qint64(1111111111) << "14050471";
    QTest::newRow("1234567890") << qint64(1234567890) << "89005924";
    QTest::newRow("2000000000") << qint64(2000000000) << "69279037";
    QTest::newRow("20000000000") << qint64(20000000000) << "65353130";
}

void TestServerUnits::totpMatchesRfc6238() {
    QFETCH(qint64, time);
    QFETCH(QString, code);
    const std::string secret = "12345678901234567890";
    QCOMPARE(QString::fromStdString(Totp::code(secret, Totp::stepAt(time), 8)), code);
    QCOMPARE(QString::fromStdString(Totp::code(secret, Totp::stepAt(time))), code.right(6));
}

void TestServerUnits::totpAcceptsOneStepEitherSide() {
    const std::string secret = "12345678901234567890";
    const int64_t now = 1111111111;
    const int64_t step = Totp::stepAt(now);
    for (int64_t offset : {-1, 0, 1})
        QCOMPARE(Totp::matchingStep(secret, Totp::code(secret, step + offset), now), step + offset);
    QVERIFY(!Totp::matchingStep(secret, Totp::code(secret, step - 2), now));
    QVERIFY(!Totp::matchingStep(secret, Totp::code(secret, step + 2), now));
    QVERIFY(!Totp::matchingStep(secret, "", now));
}

void TestServerUnits::base32_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // RFC 4648 section 10, without padding.
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("f") << QByteArray("f") << "MY";
    QTest::newRow("fo") << QByteArray("fo") << "MZXQ";
    QTest::newRow("foo") << QByteArray("foo") << "MZXW6";
    QTest::newRow("foob") << QByteArray("foob") << "MZXW6YQ";
    QTest::newRow("fooba") << QByteArray("fooba") << "MZXW6YTB";
    QTest::newRow("foobar") << QByteArray("foobar") << "MZXW6YTBOI";
}

void TestServerUnits::base32() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(Base32::encode(bytes.toStdString())), text);
    QCOMPARE(Base32::decode(text.toLower().toStdString()), bytes.toStdString());
    QVERIFY(!Base32::decode("MZ1W"));
}

void TestServerUnits::replyTexts() {
    QCOMPARE(ReplyText::login(2, "key", "", 0), "2,key,Never,0");
    QCOMPARE(ReplyText::login(1, "key", "2030-01-31", 1048576), "1,key,2030-01-31,1048576");
    QCOMPARE(ReplyText::upload("http://h/abc", 42, 1000), "0,http://h/abc,42,1000");
    QCOMPARE(ReplyText::status(-10), "-10");
    QCOMPARE(ReplyText::history({}), "0\n");
    QCOMPARE(ReplyText::history({{5, 1704103200, "http://h/a", "a,b.png", 7, 1234},
                                 {4, 0, "http://h/b", "x", 0, 0}}),
             "0\n5,2024-01-01 10:00:00,http://h/a,a,b.png,7,1234\n"
             "4,1970-01-01 00:00:00,http://h/b,x,0,0\n");
}

void TestServerUnits::uploadNames_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QByteArray("shot.png") << "shot.png";
    QTest::newRow("parent dirs") << QByteArray("../../etc/passwd") << "passwd";
    QTest::newRow("backslashes") << QByteArray("..\\..\\boot.ini") << "boot.ini";
    QTest::newRow("line breaks") << QByteArray("a\r\nb\x01.txt") << "ab.txt";
    QTest::newRow("only a path") << QByteArray("../") << "file";
    QTest::newRow("dot dot") << QByteArray("..") << "file";
    QTest::newRow("empty") << QByteArray() << "file";
    QTest::newRow("commas and quotes stay") << QByteArray("a,b \"c\".png") << "a,b \"c\".png";
    QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9.png") << QString::fromUtf8("café.png");
    QTest::newRow("right-to-left override")
        << QByteArray("invoice\xe2\x80\xaegnp.exe") << "invoicegnp.exe";
    QTest::newRow("isolates and marks") << QByteArray("\xe2\x81\xa7"
                                                      "a\xe2\x80\x8f\xe2\x81\xa9.png")
                                        << "a.png";
    QTest::newRow("joiners stay") << QByteArray("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb.png")
                                  << QString::fromUtf8(
                                         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb.png");
    QTest::newRow("bad UTF-8") << QByteArray("a\xff.png") << QString::fromUtf8("a\uFFFD.png");
    QTest::newRow("long") << QByteArray(300, 'x') << QString(255, 'x');
    QTest::newRow("long multibyte")
        << QByteArray(300, 'x').prepend("\xc3\xa9") << QString::fromUtf8("é") + QString(253, 'x');
}

void TestServerUnits::uploadNames() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, stored);
    QCOMPARE(QString::fromStdString(UploadName::clean(sent.toStdString())), stored);
}

void TestServerUnits::browserRunnableTypesAreDownloads_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("download");
    for (const char* risky : {"html", "htm", "xhtml", "svg", "xml", "js", "mjs", "exe"})
        QTest::newRow(risky) << risky << true;
    for (const char* safe : {"png", "jpg", "gif", "mp4", "txt", "pdf"})
        QTest::newRow(safe) << safe << false;
}

void TestServerUnits::browserRunnableTypesAreDownloads() {
    QFETCH(QString, extension);
    QFETCH(bool, download);
    QCOMPARE(ContentTypes::mustDownload(ContentTypes::forExtension(extension.toStdString())),
             download);
}

void TestServerUnits::htmlEscapesEveryActiveCharacter() {
    QCOMPARE(Html::escape("<a href=\"x\" onclick='y'>&</a>"),
             "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
}

void TestServerUnits::multipartBoundary_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary"); // empty: refused
    QTest::newRow("client") << QByteArray("multipart/form-data; boundary=----quonkABC")
                            << QByteArray("----quonkABC");
    QTest::newRow("quoted, odd case")
        << QByteArray("Multipart/Form-Data;charset=x; BOUNDARY=\"a b\"") << QByteArray("a b");
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
    QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=") << QByteArray();
    QTest::newRow("too long") << "multipart/form-data; boundary=" + QByteArray(71, 'b')
                              << QByteArray();
    QTest::newRow("other type") << QByteArray("text/plain; boundary=x") << QByteArray();
}

void TestServerUnits::multipartBoundary() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    const auto found = Multipart::boundary(contentType.toStdString());
    QCOMPARE(QByteArray::fromStdString(found.value_or("")), boundary);
}

void TestServerUnits::multipartParts_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("parts"); // name|fileName|data, or empty when refused
    const QByteArray d = "Content-Disposition: form-data; name=";
    QTest::newRow("as the client sends it")
        << "--B\r\n" + d + "\"k\"\r\n\r\nkey\r\n--B\r\n" + d +
               "\"f\"; filename=\"a%22b.png\"\r\nContent-Type: application/octet-stream\r\n\r\n"
               "bytes\r\n--B--\r\n"
        << QStringList{"k||key", "f|a%22b.png|bytes"};
    QTest::newRow("empty file") << "--B\r\n" + d + "\"f\"; filename=\"\"\r\n\r\n\r\n--B--\r\n"
                                << QStringList{"f||"};
    QTest::newRow("line breaks and dashes in data")
        << "--B\r\n" + d + "\"f\"\r\n\r\nx\r\n--C\r\n-B\r\n\r\n--B--"
        << QStringList{"f||x\r\n--C\r\n-B\r\n"};
    QTest::newRow("data ending in a line break's start")
        << "--B\r\n" + d + "\"f\"\r\n\r\n\r\r\r\n-\r\r\n--B--" << QStringList{"f||\r\r\r\n-\r"};
    QTest::newRow("preamble") << "junk\r\n--B\r\n" + d + "k\r\n\r\nv\r\n--B--"
                              << QStringList{"k||v"};
    QTest::newRow("semicolon in a quoted name")
        << "--B\r\n" + d + "\"a;b\"; filename=\"c;d\"\r\n\r\nv\r\n--B--"
        << QStringList{"a;b|c;d|v"};
    QTest::newRow("never closed") << "--B\r\n" + d + "\"k\"\r\n\r\nkey" << QStringList{};
    QTest::newRow("no delimiter") << QByteArray("k=v") << QStringList{};
    QTest::newRow("no headers") << QByteArray("--B\r\n\r\nv\r\n--B--") << QStringList{};
    QTest::newRow("no disposition")
        << QByteArray("--B\r\nContent-Type: x\r\n\r\nv\r\n--B--") << QStringList{};
    QTest::newRow("header without colon")
        << "--B\r\n" + d + "\"k\"\r\nnonsense\r\n\r\nv\r\n--B--" << QStringList{};
    QTest::newRow("unterminated quote") << "--B\r\n" + d + "\"k\r\n\r\nv\r\n--B--" << QStringList{};
    QTest::newRow("not form-data")
        << QByteArray("--B\r\nContent-Disposition: attachment; name=k\r\n\r\nv\r\n--B--")
        << QStringList{};
    QByteArray many;
    for (int i = 0; i < 17; ++i)
        many += "--B\r\n" + d + "p\r\n\r\nv\r\n";
    QTest::newRow("too many parts") << many + "--B--" << QStringList{};
}

namespace {

// Collects the parts as "name|fileName|data".
class PartList : public Multipart::Handler {
public:
    QStringList parts;

    bool partBegin(std::string_view name, std::optional<std::string_view> fileName) override {
        m_current = QString::fromStdString(std::string(name) + "|" +
                                           std::string(fileName.value_or("")) + "|");
        return true;
    }
    bool partData(std::string_view bytes) override {
        m_current += QString::fromStdString(std::string(bytes));
        return true;
    }
    bool partEnd() override {
        parts << m_current;
        return true;
    }

private:
    QString m_current;
};

// The body fed in pieces of `piece` bytes; nullopt when the reader refuses it.
std::optional<QStringList> readParts(const std::string& body, size_t piece) {
    PartList list;
    Multipart::Reader reader("B");
    for (size_t at = 0; at < body.size(); at += piece) {
        if (!reader.feed(std::string_view(body).substr(at, piece), list))
            return std::nullopt;
    }
    return reader.complete() ? std::optional(list.parts) : std::nullopt;
}

} // namespace

void TestServerUnits::multipartParts() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, parts);
    const std::string text = body.toStdString();
    // In pieces of every size up to the whole: every split of a delimiter, and every seam
    // between the bytes kept from one piece and the next, must read the same.
    for (size_t piece = 1; piece <= text.size(); ++piece) {
        const auto parsed = readParts(text, piece);
        QVERIFY2(parsed.has_value() == !parts.isEmpty(), qPrintable(QString::number(piece)));
        QCOMPARE(parsed.value_or(QStringList()), parts);
    }
}

void TestServerUnits::clientAddressKeys_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("key");
    QTest::newRow("IPv4") << "203.0.113.7"
                          << "203.0.113.7";
    QTest::newRow("IPv4-mapped") << "::ffff:203.0.113.7"
                                 << "203.0.113.7";
    QTest::newRow("IPv6 counts by /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                                        << "2001:db8:1:2::/64";
    QTest::newRow("same /64") << "2001:db8:1:2::1"
                              << "2001:db8:1:2::/64";
    QTest::newRow("loopback v6") << "::1"
                                 << "::/64";
    QTest::newRow("not an address") << "unix"
                                    << "unix";
}

void TestServerUnits::clientAddressKeys() {
    QFETCH(QString, peer);
    QFETCH(QString, key);
    QCOMPARE(QString::fromStdString(ClientAddress::key(peer.toStdString())), key);
}

void TestServerUnits::clientBehindProxy_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("forwardedFor");
    QTest::addColumn<QString>("client");
    QTest::newRow("proxy, one hop") << "10.0.0.1"
                                    << "203.0.113.7"
                                    << "203.0.113.7";
    QTest::newRow("proxy, the hop it added counts") << "10.0.0.1"
                                                    << "1.2.3.4, 203.0.113.7 "
                                                    << "203.0.113.7";
    QTest::newRow("proxy over IPv4-mapped") << "::ffff:10.0.0.1"
                                            << "2001:db8::1"
                                            << "2001:db8::/64";
    QTest::newRow("proxy without the header") << "10.0.0.1"
                                              << ""
                                              << "10.0.0.1";
    QTest::newRow("anyone else") << "10.0.0.2"
                                 << "203.0.113.7"
                                 << "10.0.0.2";
    // The lines of a header that came more than once arrive joined with commas.
    QTest::newRow("a line the proxy appended") << "10.0.0.1"
                                               << "198.51.100.1,203.0.113.7"
                                               << "203.0.113.7";
    QTest::newRow("IPv4 with a port") << "10.0.0.1"
                                      << "203.0.113.7:4711"
                                      << "203.0.113.7";
    QTest::newRow("IPv6 in brackets with a port") << "10.0.0.1"
                                                  << "[2001:db8::1]:443"
                                                  << "2001:db8::/64";
    QTest::newRow("IPv6 in brackets") << "10.0.0.1"
                                      << "[2001:db8::1]"
                                      << "2001:db8::/64";
    QTest::newRow("no address") << "10.0.0.1"
                                << "203.0.113.7, unknown"
                                << "10.0.0.1";
    QTest::newRow("a name") << "10.0.0.1"
                            << "client.example.org"
                            << "10.0.0.1";
    QTest::newRow("more after the address") << "10.0.0.1"
                                            << "203.0.113.7 x"
                                            << "10.0.0.1";
    QTest::newRow("empty last entry") << "10.0.0.1"
                                      << "203.0.113.7,"
                                      << "10.0.0.1";
}

void TestServerUnits::clientBehindProxy() {
    QFETCH(QString, peer);
    QFETCH(QString, forwardedFor);
    QFETCH(QString, client);
    QCOMPARE(QString::fromStdString(
                 ClientAddress::of(peer.toStdString(), forwardedFor.toStdString(), {"10.0.0.1"})),
             client);
}

void TestServerUnits::bodyPace_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("tooSlow");
    QTest::newRow("nothing yet, within the grace") << qint64(0) << qint64(9000) << false;
    QTest::newRow("nothing, past the grace") << qint64(0) << qint64(11000) << true;
    QTest::newRow("a trickle, past the grace") << qint64(1000) << qint64(12000) << true;
    QTest::newRow("on pace") << qint64(16 * 1024 * 20) << qint64(30000) << false;
    QTest::newRow("fell behind after a fast start")
        << qint64(16 * 1024 * 20) << qint64(31001) << true;
    QTest::newRow("a long upload at a good pace")
        << qint64(100LL << 20) << qint64(3600 * 1000) << false;
}

void TestServerUnits::bodyPace() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, tooSlow);
    QCOMPARE(BodyPace::tooSlow(static_cast<uint64_t>(bytes), elapsedMs), tooSlow);
}

void TestServerUnits::databaseAddressHidesPassword_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no password") << "postgresql://quonk@db:5432/quonk"
                                 << "postgresql://quonk@db:5432/quonk";
    QTest::newRow("user part") << "postgresql://quonk:s3cret@db/quonk"
                               << "postgresql://quonk:…@db/quonk";
    QTest::newRow("'@' in the password") << "postgresql://quonk:p@ss@db/quonk"
                                         << "postgresql://quonk:…@db/quonk";
    QTest::newRow("parameter") << "postgresql://quonk@db/quonk?password=s3cret"
                               << "postgresql://quonk@db/quonk?password=…";
    QTest::newRow("parameter among others")
        << "postgresql://db/quonk?user=quonk&password=s3cret&sslmode=require"
        << "postgresql://db/quonk?user=quonk&password=…&sslmode=require";
    QTest::newRow("'@' after the path") << "postgresql://db/quonk?application_name=a@b"
                                        << "postgresql://db/quonk?application_name=a@b";
}

void TestServerUnits::databaseAddressHidesPassword() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(Database::describe(url.toStdString())), shown);
}

void TestServerUnits::backOffDelays_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("last free") << 4 << 0;
    QTest::newRow("first counted") << 5 << 2;
    QTest::newRow("doubles") << 7 << 8;
    QTest::newRow("capped") << 30 << int(FailedAttempts::kMaxDelay);
    QTest::newRow("huge") << 1000000 << int(FailedAttempts::kMaxDelay);
}

void TestServerUnits::backOffDelays() {
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(FailedAttempts::delay(failures, 5), seconds);
}

void TestServerUnits::passwordBackOffIsPerClient() {
    const auto db = freshDatabase();
    FailedAttempts attempts(*db);
    const std::string email = "ann@example.com";
    const int64_t t = 1700000000;
    for (int i = 0; i < FailedAttempts::kFreePerPair; ++i)
        QVERIFY(attempts.beginPassword(email, "guesser", t));
    QVERIFY(!attempts.beginPassword(email, "guesser", t + 1));
    // Without the refused attempt, t + 3 would do; with it, six failures wait 4 s from t + 1.
    QVERIFY(!attempts.beginPassword(email, "guesser", t + 3));
    QVERIFY(attempts.beginPassword(email, "guesser", t + 3 + 8));
    QVERIFY(attempts.beginPassword(email, "owner", t + 11));
    attempts.passwordAccepted(email, "owner");
    // A right password forgets the pair only.
    attempts.passwordAccepted(email, "guesser");
    QVERIFY(attempts.beginPassword(email, "guesser", t + 11));
    attempts.passwordAccepted(email, "guesser");

    // Guesses from many places: each place that failed there waits, a new one does not.
    for (int i = 0; i < 2 * FailedAttempts::kFreePerEmail; ++i)
        attempts.beginPassword(email, "bot" + std::to_string(i), t + 10);
    QVERIFY(!attempts.beginPassword(email, "bot0", t + 11));
    QVERIFY(attempts.beginPassword(email, "owner", t + 11));
    attempts.passwordAccepted(email, "owner");
    QVERIFY(attempts.beginPassword(email, "bot0", t + 11 + FailedAttempts::kMaxDelay));

    // One client trying many addresses backs off across all of them.
    for (int i = 0; i < FailedAttempts::kFreePerClient; ++i)
        attempts.beginPassword(std::to_string(i) + "@example.com", "sprayer", t);
    QVERIFY(!attempts.beginPassword("fresh@example.com", "sprayer", t + 1));
    QVERIFY(
        attempts.beginPassword("fresh@example.com", "sprayer", t + 2 * FailedAttempts::kMaxDelay));
    // Everything is forgotten an hour after the last failure.
    QVERIFY(attempts.beginPassword(
        email, "bot0", t + 12 + 2 * FailedAttempts::kMaxDelay + FailedAttempts::kForgetAfter));
}

void TestServerUnits::codesAreLimitedPerAccount() {
    const auto db = freshDatabase();
    db->session()
        .query("INSERT INTO accounts (id, email, password_hash, api_key, api_key_hash, created) "
               "VALUES (7, 'c@example.com', 'x', 'k', x'00', 0)")
        .run();
    FailedAttempts attempts(*db);
    const int64_t t = 1700000000;
    attempts.beginCode(7, t);
    attempts.codeAccepted(7);
    for (int i = 0; i < FailedAttempts::kMaxCodes - 1; ++i)
        attempts.beginCode(7, t);
    QVERIFY(!attempts.codesExhausted(7, t));
    attempts.beginCode(7, t);
    QVERIFY(attempts.codesExhausted(7, t));
    QVERIFY(attempts.codesExhausted(7, t + FailedAttempts::kCodeWindow));
    QVERIFY(!attempts.codesExhausted(7, t + FailedAttempts::kCodeWindow + 1));
    // A new streak after the window starts from one.
    attempts.beginCode(7, t + FailedAttempts::kCodeWindow + 1);
    QVERIFY(!attempts.codesExhausted(7, t + FailedAttempts::kCodeWindow + 1));
}

void TestServerUnits::rateLimitsRefill() {
    const auto db = freshDatabase();
    RateLimits rates(*db);
    const int64_t t = 1700000000;
    for (int i = 0; i < 3; ++i)
        QVERIFY(rates.take("hash", "a", 20, 3, t));
    QVERIFY(!rates.take("hash", "a", 20, 3, t + 19));
    QVERIFY(rates.take("hash", "b", 20, 3, t));
    QVERIFY(!rates.take("register", "a", 20, 0, t));
    QVERIFY(rates.take("hash", "a", 20, 3, t + 20));
    QVERIFY(!rates.take("hash", "a", 20, 3, t + 20));
    for (int i = 0; i < 3; ++i)
        QVERIFY(rates.take("hash", "a", 20, 3, t + 1000));
}

void TestServerUnits::hashGateCapsClientsAndTotal() {
    using namespace std::chrono_literals;
    HashGate gate(3, 2, 100ms);
    auto a1 = gate.enter("a"), a2 = gate.enter("a"), a3 = gate.enter("a");
    QVERIFY(a1 && a2 && !a3);
    auto b1 = gate.enter("b");
    QVERIFY(b1);
    QVERIFY(!gate.enter("c")); // all three places taken for longer than the patience
    a1 = HashGate::Slot();
    QVERIFY(gate.enter("a"));
    // A waiting client gets the place that frees up within its patience.
    HashGate patient(1, 1, 5s);
    auto held = patient.enter("x");
    std::thread release([&held] {
        std::this_thread::sleep_for(50ms);
        held = HashGate::Slot();
    });
    QVERIFY(patient.enter("y"));
    release.join();
}

void TestServerUnits::webLoginTokensAreSpentAndExpire() {
    const auto db = freshDatabase();
    db->session()
        .query("INSERT INTO accounts (id, email, password_hash, api_key, api_key_hash, created) "
               "VALUES (3, 'w@example.com', 'x', 'k', x'00', 0)")
        .run();
    WebLogins logins(*db);
    const int64_t t = 1700000000;
    const std::string token = logins.issue({3, true}, 60, t);
    QVERIFY(token.size() >= 22);
    const auto grant = logins.spend(token, t + 60);
    QVERIFY(grant && grant->accountId == 3 && grant->needsCode);
    QVERIFY(!logins.spend(token, t + 60));
    const std::string late = logins.issue({3, false}, 60, t);
    QVERIFY(!logins.spend(late, t + 61));
    QVERIFY(!logins.spend("", t));
    QVERIFY(logins.issue({3, false}, 60, t) != logins.issue({3, false}, 60, t));
    // One in 64 would start with '-' if nothing prevented it.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(logins.issue({3, false}, 60, t).front() != '-');
}

void TestServerUnits::byteRanges_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected"); // whole | none | OFFSET+LENGTH
    QTest::newRow("no header") << QByteArray() << qint64(10) << "whole";
    QTest::newRow("first") << QByteArray("bytes=0-0") << qint64(10) << "0+1";
    QTest::newRow("unit in capitals") << QByteArray("Bytes=1-2") << qint64(10) << "1+2";
    QTest::newRow("blanks") << QByteArray("bytes= 1-2 ") << qint64(10) << "1+2";
    QTest::newRow("last byte") << QByteArray("bytes=9-9") << qint64(10) << "9+1";
    QTest::newRow("end clamped") << QByteArray("bytes=9-20") << qint64(10) << "9+1";
    QTest::newRow("start at size") << QByteArray("bytes=10-10") << qint64(10) << "none";
    QTest::newRow("huge start") << QByteArray("bytes=99999999999999999999-") << qint64(10)
                                << "none";
    QTest::newRow("suffix of empty file") << QByteArray("bytes=-5") << qint64(0) << "none";
    QTest::newRow("open on empty file") << QByteArray("bytes=0-") << qint64(0) << "none";
    QTest::newRow("negative") << QByteArray("bytes=-5-7") << qint64(10) << "whole";
    QTest::newRow("no dash") << QByteArray("bytes=5") << qint64(10) << "whole";
    QTest::newRow("only a dash") << QByteArray("bytes=-") << qint64(10) << "whole";
    QTest::newRow("sign") << QByteArray("bytes=+1-2") << qint64(10) << "whole";
    QTest::newRow("trailing junk") << QByteArray("bytes=1-2x") << qint64(10) << "whole";
    QTest::newRow("two ranges") << QByteArray("bytes=0-0,-1") << qint64(10) << "whole";
}

void TestServerUnits::byteRanges() {
    QFETCH(QByteArray, header);
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    const ByteRange range = ByteRange::choose(header.toStdString(), static_cast<uint64_t>(size));
    const QString found = range.kind == ByteRange::Kind::Whole ? "whole"
                          : range.kind == ByteRange::Kind::Unsatisfiable
                              ? "none"
                              : QString("%1+%2").arg(range.offset).arg(range.length);
    QCOMPARE(found, expected);
    if (range.kind == ByteRange::Kind::Whole)
        QCOMPARE(range.length, static_cast<uint64_t>(size));
}

void TestServerUnits::accessLogLines_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << QByteArray("/api/up") << QByteArray("POST /api/up 200\n");
    QTest::newRow("query left out")
        << QByteArray("/login/go/?k=secret") << QByteArray("POST /login/go/ 200\n");
    QTest::newRow("escapes stay as sent")
        << QByteArray("/a%0a%1b") << QByteArray("POST /a%0a%1b 200\n");
    QTest::newRow("control bytes")
        << QByteArray("/a\nb\x1b[2J\x7f") << QByteArray("POST /a\\x0ab\\x1b[2J\\x7f 200\n");
    QTest::newRow("non-ASCII and backslash")
        << QByteArray("/caf\xc3\xa9\\") << QByteArray("POST /caf\\xc3\\xa9\\x5c 200\n");
}

void TestServerUnits::accessLogLines() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(AccessLog::line("POST", target.toStdString(), 200)), line);
}

void TestServerUnits::fileStoreSweepsOnlyAbandonedFiles() {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.path().toStdString();
    FileStore store(path);
    // One being written by this process, one a crash left, and a stored file.
    const auto draft = store.draft("drafted");
    QVERIFY(draft && draft->write("in flight"));
    QFile leftover(dir.filePath(".tmp-crashed"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QVERIFY(store.write("known", "k"));
    QVERIFY(!store.draft("../escape") && !store.draft(".hidden"));

    FileStore another(path); // as an admin command opens it
    const QStringList temporary =
        QDir(dir.path()).entryList({".tmp-*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(temporary.size(), 1);
    QVERIFY(temporary[0] != ".tmp-crashed");
    QVERIFY(!another.size("drafted"));
    QVERIFY(draft->commit());
    QCOMPARE(another.readAll("drafted", 100), std::optional<std::string>("in flight"));

    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, QStringList({"drafted", "known"}));
}

// Parts share one budget of memory: past it a part goes on in a temporary file, and a cleared
// part gives all it held back.
void TestServerUnits::partBuffersKeepToTheirBudget() {
    PartBudget budget(1 << 20);
    PartBuffer first(budget);
    PartBuffer second(budget);
    const std::string half(512 << 10, 'a');
    const std::string more(700 << 10, 'b');
    QVERIFY(first.append(half));
    QVERIFY(!first.inFile());
    QVERIFY(budget.left() >= half.size());
    QVERIFY(second.append(more));
    QVERIFY(second.append(more));
    QVERIFY(second.inFile());
    // The part that moved to the file gave its memory back; the other may grow into it.
    QCOMPARE(budget.left(), size_t(1 << 20) - (512 << 10));
    QVERIFY(first.append(half));
    QVERIFY(!first.inFile());
    QCOMPARE(budget.left(), size_t(0));
    bool ok = false;
    QVERIFY(first.bytes(ok) == half + half && ok);
    QVERIFY(second.bytes(ok) == more + more && ok);
    first.clear();
    second.clear();
    QCOMPARE(budget.left(), size_t(1 << 20));
    QCOMPARE(second.size(), size_t(0));
    // A cleared part starts again in memory.
    QVERIFY(second.append("c"));
    QVERIFY(!second.inFile());
}

QTEST_APPLESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
