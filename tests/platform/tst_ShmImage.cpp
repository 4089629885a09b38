// Pixels in each byte order a compositor may copy the screen in, read where
// they lie.
#include "quonk/platform/wayland/ShmImage.h"

#include <QTest>
#include <sys/mman.h>
#include <wayland-client-protocol.h>

namespace {

constexpr QRgb top = qRgb(200, 100, 30);
constexpr QRgb bottom = qRgb(10, 20, 250);

// Two rows of two pixels, `top` over `bottom`, each pixel's bytes given as
// they lie in memory, rows `stride` bytes apart; mapped as the copy is.
std::pair<void*, std::size_t> mapped(const QByteArray& topPixel, const QByteArray& bottomPixel,
                                     int stride) {
    const std::size_t size = std::size_t(stride) * 2;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* bytes = static_cast<char*>(data);
    std::memset(bytes, 0x5a, size);
    for (int x = 0; x < 2; ++x) {
        std::memcpy(bytes + x * 4, topPixel.constData(), 4);
        std::memcpy(bytes + stride + x * 4, bottomPixel.constData(), 4);
    }
    return {data, size};
}

} // namespace

class tst_ShmImage : public QObject {
    Q_OBJECT
private slots:
    void adopt_data();
    void adopt();
    void refused_data();
    void refused();
};

void tst_ShmImage::adopt_data() {
    QTest::addColumn<uint>("format");
    QTest::addColumn<QByteArray>("topPixel");
    QTest::addColumn<QByteArray>("bottomPixel");
    QTest::addColumn<int>("stride");
    QTest::addColumn<bool>("yInvert");
    // Little-endian words: XRGB8888 lies in memory as B, G, R, X.
    const QByteArray bgrx("\x1e\x64\xc8\x00", 4);
    const QByteArray bgrxBottom("\xfa\x14\x0a\x00", 4);
    const QByteArray rgbx("\xc8\x64\x1e\x00", 4);
    const QByteArray rgbxBottom("\x0a\x14\xfa\x00", 4);
    QTest::newRow("XRGB8888") << uint(WL_SHM_FORMAT_XRGB8888) << bgrx << bgrxBottom << 8 << false;
    // Alpha does not count: the screen is opaque, as grim writes it.
    QTest::newRow("ARGB8888, transparent")
        << uint(WL_SHM_FORMAT_ARGB8888) << bgrx << bgrxBottom << 8 << false;
    QTest::newRow("XBGR8888") << uint(WL_SHM_FORMAT_XBGR8888) << rgbx << rgbxBottom << 8 << false;
    QTest::newRow("ABGR8888") << uint(WL_SHM_FORMAT_ABGR8888) << rgbx << rgbxBottom << 8 << false;
    QTest::newRow("padded rows") << uint(WL_SHM_FORMAT_XRGB8888) << bgrx << bgrxBottom << 16
                                 << false;
    QTest::newRow("y-inverted") << uint(WL_SHM_FORMAT_XBGR8888) << rgbxBottom << rgbx << 8 << true;
}

void tst_ShmImage::adopt() {
    QFETCH(uint, format);
    QFETCH(QByteArray, topPixel);
    QFETCH(QByteArray, bottomPixel);
    QFETCH(int, stride);
    QFETCH(bool, yInvert);
    QVERIFY(ShmImage::supports(format));
    const auto [data, size] = mapped(topPixel, bottomPixel, stride);
    const QImage image =
        ShmImage::adopt(std::make_shared<ShmMapping>(data, size), format, 2, 2, stride, yInvert);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(2, 2));
    for (int x = 0; x < 2; ++x) {
        QCOMPARE(image.pixel(x, 0), top);
        QCOMPARE(image.pixel(x, 1), bottom);
    }
}

void tst_ShmImage::refused_data() {
    QTest::addColumn<uint>("format");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("height");
    QTest::newRow("16-bit RGB") << uint(WL_SHM_FORMAT_RGB565) << 8 << 2;
    QTest::newRow("10-bit channels") << uint(WL_SHM_FORMAT_XRGB2101010) << 8 << 2;
    QTest::newRow("rows shorter than the width") << uint(WL_SHM_FORMAT_XRGB8888) << 4 << 2;
    QTest::newRow("more rows than mapped") << uint(WL_SHM_FORMAT_XRGB8888) << 8 << 3;
}

void tst_ShmImage::refused() {
    QFETCH(uint, format);
    QFETCH(int, stride);
    QFETCH(int, height);
    const auto [data, size] = mapped(QByteArray(4, 0), QByteArray(4, 0), 8);
    QVERIFY(
        ShmImage::adopt(std::make_shared<ShmMapping>(data, size), format, 2, height, stride, false)
            .isNull());
}

QTEST_MAIN(tst_ShmImage)
#include "tst_ShmImage.moc"
