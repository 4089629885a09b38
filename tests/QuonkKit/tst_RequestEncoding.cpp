/*
 * Tests the pieces that build request bodies, without a client or server: percent-escaping, form
 * bodies, checksums, and multipart bodies with their boundary and quoted file names. Expected
 * values are spelled out in full, because a server reads these formats byte by byte.
 */
#include "QuonkKit/Checksum.h"
#include "QuonkKit/FormEncoding.h"
#include "QuonkKit/Multipart.h"

#include <QRegularExpression>
#include <QTest>

class RequestEncodingTest : public QObject {
    Q_OBJECT
private slots:
    // Letters, digits and "-._~" pass unchanged; everything else in these rows is escaped byte by
    // byte from its UTF-8 form, with upper-case hex digits.
    void escape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("unreserved") << "AZaz09-._~"
                                    << "AZaz09-._~";
        QTest::newRow("space") << "a b"
                               << "a%20b";
        QTest::newRow("plus") << "+"
                              << "%2B";
        // "%" is escaped too, so text that already looks escaped survives: "%20" would go out as
        // "%2520".
        QTest::newRow("reserved") << "&=/?#%"
                                  << "%26%3D%2F%3F%23%25";
        QTest::newRow("non-ascii") << QString::fromUtf8("é") << "%C3%A9";
        // Stored as two UTF-16 units but encoded as one code point of four bytes. Escaping the
        // units one at a time would give invalid UTF-8.
        QTest::newRow("astral") << QString::fromUtf8("\U0001F600") << "%F0%9F%98%80";
        QTest::newRow("empty") << ""
                               << "";
    }
    void escape() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(FormEncoding::escape(text), escaped);
    }

    void body() {
        QCOMPARE(FormEncoding::body({}), QString());
        QCOMPARE(FormEncoding::body({{"e", "a b"}, {"p", "x&y"}}), QString("e=a%20b&p=x%26y"));
        // Repeated names are kept, in the order given.
        QCOMPARE(FormEncoding::body({{"k", "1"}, {"k", "2"}}), QString("k=1&k=2"));
    }

    void md5() {
        // Empty data still has a digest, written in lower-case hex.
        QCOMPARE(Checksum::md5Hex({}), QString("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(Checksum::md5Hex("abc"), QString("900150983cd24fb0d6963f7d28e17f72"));
    }

    void boundary() {
        const QString a = Multipart::makeBoundary();
        const QString b = Multipart::makeBoundary();
        // The anchors rule out stray characters, which would end up in the Content-Type header as
        // well as in the body.
        QVERIFY(QRegularExpression("^----quonk[0-9A-F]{32}$").match(a).hasMatch());
        QVERIFY(a != b);
    }

    void quoted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "a.png"
                               << "a.png";
        // A bare quote would end the filename value early.
        QTest::newRow("double quote") << "a\"b"
                                      << "a%22b";
        // Line breaks are removed, not escaped: left in, they would end the header line and start
        // a new one.
        QTest::newRow("line breaks") << "a\r\nb\nc"
                                     << "abc";
        QTest::newRow("kept") << QString::fromUtf8("ü\\;'") << QString::fromUtf8("ü\\;'");
        QTest::newRow("empty") << ""
                               << "";
    }
    void quoted() {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QCOMPARE(Multipart::quoted(name), quoted);
    }

    void multipartBody_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("expectedFilename");
        // The data holds a zero byte and a line break followed by "--", like the start of a
        // delimiter. It must go in unchanged and at its full length of 7.
        QTest::newRow("bytes") << QByteArray("\x00\r\n--x\xff", 7) << "a.png"
                               << QByteArray("a.png");
        // An empty file still gets its own part, with headers, a blank line and then the closing
        // delimiter.
        QTest::newRow("empty file") << QByteArray() << "e" << QByteArray("e");
        QTest::newRow("utf-8 name")
            << QByteArray("x") << QString::fromUtf8("ä\"\n.txt") << QByteArray("\xc3\xa4%22.txt");
    }
    void multipartBody() {
        QFETCH(QByteArray, data);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, expectedFilename);
        // Passing the fixed boundary "B" makes the body predictable, so it can be compared as a
        // whole.
        const QByteArray body =
            Multipart::body("B", {{"k", "key"}, {"c", "sum"}, {"z", "vuxe"}}, "f", fileName, data);
        const QByteArray expected =
            "--B\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nkey\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nsum\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"z\"\r\n\r\nvuxe\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" +
            expectedFilename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
            "\r\n--B--\r\n";
        QCOMPARE(body, expected);
    }
};

QTEST_GUILESS_MAIN(RequestEncodingTest)
#include "tst_RequestEncoding.moc"
