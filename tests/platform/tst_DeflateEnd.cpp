// Finding where a deflate stream's last block starts and ends, for every kind
// of block libdeflate writes: the end is the stream's last bit, the start
// holds the final flag, and a stream cut short or not deflate gives nothing.
#include "quonk/platform/DeflateEnd.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>
#include <libdeflate.h>
#include <memory>

namespace {

QByteArray deflated(const QByteArray& data, int level) {
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
    // The buffer is as large as the bound for this input, so the compressor cannot run out of
    // room; truncating then leaves the bytes it reports as written.
    QByteArray out(
        qsizetype(libdeflate_deflate_compress_bound(compressor.get(), size_t(data.size()))),
        Qt::Uninitialized);
    out.truncate(qsizetype(libdeflate_deflate_compress(
        compressor.get(), data.constData(), size_t(data.size()), out.data(), size_t(out.size()))));
    return out;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failing stream can be made again.
    QRandomGenerator random(7);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Text repeated with changes, as screens are: many compressed blocks.
QByteArray screenRows(qsizetype size) {
    QByteArray rows;
    // Row 10, for example, is "79190", 200 bytes of value 1 and the text once, since 10 % 9 is 1;
    // row 9 has no text at all.
    for (int row = 0; rows.size() < size; ++row)
        rows += QByteArray::number(row * 7919) + QByteArray(200, char(row % 3)) +
                QByteArray("a line of text in a window ").repeated(row % 9);
    rows.truncate(size);
    return rows;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

class tst_DeflateEnd : public QObject {
    Q_OBJECT
private slots:
    void findsTheLastBlock_data();
    void findsTheLastBlock();
    void nothingForBrokenStreams_data();
    void nothingForBrokenStreams();
};

void tst_DeflateEnd::findsTheLastBlock_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("empty") << deflated({}, 1);
    // A stored block holds at most 65535 bytes, so this stream needs four or more, and the search
    // must step over the earlier ones by their lengths.
    QTest::newRow("stored blocks") << deflated(randomBytes(200000), 0);
    QTest::newRow("incompressible, stored by level 1") << deflated(randomBytes(100000), 1);
    QTest::newRow("a few bytes, fixed codes") << deflated("hello, hello, hello", 1);
    QTest::newRow("screen rows, level 1") << deflated(screenRows(3000000), 1);
    QTest::newRow("screen rows, level 12") << deflated(screenRows(600000), 12);
    QTest::newRow("one byte over and over") << deflated(QByteArray(5000000, '\0'), 1);
}

void tst_DeflateEnd::findsTheLastBlock() {
    QFETCH(QByteArray, stream);
    const std::optional<DeflateEnd::Bits> bits =
        DeflateEnd::locate(bytes(stream), size_t(stream.size()));
    QVERIFY(bits);
    // Bits are counted from the start of the stream, and the last byte may be partly used: an end
    // of 17 rounds up to 3 bytes.
    QCOMPARE((bits->end + 7) / 8, size_t(stream.size()));
    QVERIFY(bits->finalBlock < bits->end);
    // Deflate fills each byte from its lowest bit, so a block starting at bit 19 has its final
    // flag in byte 2 under the mask 8.
    QVERIFY(bytes(stream)[bits->finalBlock / 8] & (1u << (bits->finalBlock % 8)));
}

void tst_DeflateEnd::nothingForBrokenStreams_data() {
    QTest::addColumn<QByteArray>("stream");
    const QByteArray screen = deflated(screenRows(300000), 1);
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("cut short") << screen.left(screen.size() / 2);
    QTest::newRow("stored block cut short") << deflated(randomBytes(1000), 0).chopped(10);
    // The low three bits of 0x07 are all set: a final block of type 3, which deflate reserves.
    QTest::newRow("reserved block type") << QByteArray("\x07\x00\x00", 3);
    // Byte 0x01 opens a final stored block. Its length is 5, and the next two bytes should be the
    // complement 0xfffa but repeat 5.
    QTest::newRow("stored length without its complement") << QByteArray("\x01\x05\x00\x05\x00", 5);
}

void tst_DeflateEnd::nothingForBrokenStreams() {
    QFETCH(QByteArray, stream);
    QVERIFY(!DeflateEnd::locate(bytes(stream), size_t(stream.size())));
}

QTEST_GUILESS_MAIN(tst_DeflateEnd)
#include "tst_DeflateEnd.moc"
