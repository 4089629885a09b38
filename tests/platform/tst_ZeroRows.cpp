// Rows that repeat the row above, deflated without a search: a standard
// inflater reads back exactly the rows, whatever is left of a row after its
// longest matches, and the stream stays open for what follows.
#include "quonk/platform/DeflateEnd.h"
#include "quonk/platform/ZeroRows.h"

#include <QTest>
#include <zlib.h>

class tst_ZeroRows : public QObject {
    Q_OBJECT
private slots:
    void inflates_data();
    void inflates();
};

void tst_ZeroRows::inflates_data() {
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qsizetype>("rowBytes");
    // After the filter byte and one zero, a row ends in matches of 258 and a rest.
    QTest::newRow("no rest") << qsizetype(3) << qsizetype(260);
    QTest::newRow("one zero left") << qsizetype(3) << qsizetype(261);
    QTest::newRow("two zeros left") << qsizetype(3) << qsizetype(262);
    QTest::newRow("shortest match left") << qsizetype(3) << qsizetype(263);
    QTest::newRow("longest rest") << qsizetype(2) << qsizetype(517);
    QTest::newRow("one row") << qsizetype(1) << qsizetype(1000);
    QTest::newRow("4K screen, RGB") << qsizetype(2160) << qsizetype(1 + 3 * 3840);
    QTest::newRow("4K screen, RGBA") << qsizetype(2160) << qsizetype(1 + 4 * 3840);
}

void tst_ZeroRows::inflates() {
    QFETCH(qsizetype, rows);
    QFETCH(qsizetype, rowBytes);
    const QByteArray open = ZeroRows::deflate(rows, rowBytes);
    // A stored block followed, and the stream goes on where it ended.
    QVERIFY(open.endsWith(QByteArray("\x00\x00\xff\xff", 4)));
    const QByteArray stream = open + QByteArray("\x03\x00", 2);
    const auto end = DeflateEnd::locate(reinterpret_cast<const unsigned char*>(stream.constData()),
                                        size_t(stream.size()));
    QVERIFY(end);
    QCOMPARE(end->end, size_t(stream.size()) * 8 - 6);

    QByteArray expected(rows * rowBytes, '\0');
    for (qsizetype row = 0; row < rows; ++row)
        expected[row * rowBytes] = '\x02';
    QByteArray inflated(expected.size() + 16, Qt::Uninitialized);
    z_stream zlib{};
    QCOMPARE(inflateInit2(&zlib, -15), Z_OK);
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    zlib.avail_in = uInt(stream.size());
    zlib.next_out = reinterpret_cast<Bytef*>(inflated.data());
    zlib.avail_out = uInt(inflated.size());
    const int status = inflate(&zlib, Z_FINISH);
    const qsizetype produced = inflated.size() - qsizetype(zlib.avail_out);
    const qsizetype unread = qsizetype(zlib.avail_in);
    inflateEnd(&zlib);
    QCOMPARE(status, Z_STREAM_END);
    QCOMPARE(unread, qsizetype(0));
    inflated.truncate(produced);
    QCOMPARE(inflated, expected);
    // Next to nothing per row: a few bytes of codes.
    QVERIFY(open.size() <= 200 + rows * (rowBytes / 258 / 4 + 4));
}

QTEST_GUILESS_MAIN(tst_ZeroRows)
#include "tst_ZeroRows.moc"
