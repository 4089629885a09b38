#include "Base32.h"
#include "ContentTypes.h"
#include "Html.h"
#include "Multipart.h"
#include "ReplyText.h"
#include "Totp.h"
#include "UploadName.h"

#include <QTest>

class TestServerUnits : public QObject {
    Q_OBJECT

private slots:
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
};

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

void TestServerUnits::multipartParts() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, parts);
    const std::string text = body.toStdString();
    const auto parsed = Multipart::parse(text, "B");
    QCOMPARE(parsed.has_value(), !parts.isEmpty());
    QStringList found;
    for (const Multipart::Part& part : parsed.value_or(std::vector<Multipart::Part>{}))
        found << QString::fromStdString(std::string(part.name) + "|" +
                                        std::string(part.fileName.value_or("")) + "|" +
                                        std::string(part.data));
    QCOMPARE(found, parts);
}

QTEST_APPLESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
