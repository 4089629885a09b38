// Image encoding and conversion on sample files made here, and the three
// entry points of the queue.
#include "UploadFixture.h"

#include "AwaitTask.h"

#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/UploadManager.h"
#include "quonk/upload/UploadPreparation.h"
#include "quonk/upload/vips/Vips.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// The buffer writes straight into the array, so nothing has to be flushed before returning. A
// failed save shows up as missing or incomplete bytes.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Smooth gradients with noise: what a photo or a busy screenshot looks like to an encoder.
QImage photo(int width = 320, int height = 240) {
    // The format has an alpha channel although every pixel is opaque, so a test can make a single
    // pixel translucent without converting the picture.
    QImage image(width, height, QImage::Format_ARGB32);
    // A fixed seed gives the same pixels on each run, which keeps the encoded sizes, and so the
    // choice of format, steady.
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Adds 0 to 23 to each channel, wrapping at 256: at x = 319 of 320 the red is 254 + 23
            // = 277, stored as 21.
            const int n = int(noise.bounded(24));
            image.setPixel(x, y,
                           qRgba((x * 255 / width + n) % 256, (y * 255 / height + n) % 256,
                                 (x + y + n) % 256, 255));
        }
    }
    return image;
}

// A little-endian EXIF block: the camera's make, an orientation, and optionally a latitude.
QByteArray exif(bool withLocation) {
    // The TIFF header: byte order, the number 42, and the offset 8 of the first directory right
    // behind it. The length is given because the literal contains zero bytes.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // Both helpers append in the machine's own byte order, which agrees with the "II" above on
    // little-endian machines.
    auto u16 = [&](quint16 v) { tiff.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](quint32 v) { tiff.append(reinterpret_cast<const char*>(&v), 4); };
    const quint32 entries0 = withLocation ? 3 : 2;
    // Header, entry count, 12 bytes per entry and the link to the next directory: 8 + 2 + 36 + 4 =
    // 50 with a location, 38 without.
    const quint32 gpsAt = 8 + 2 + entries0 * 12 + 4;
    // The make comes last. The location directory takes 2 + 24 + 4 bytes plus 24 for its three
    // fractions, so the make is at 50 + 54 = 104, or at 38 without a location.
    const quint32 makeAt = gpsAt + (withLocation ? 2 + 2 * 12 + 4 + 24 : 0);
    u16(quint16(entries0));
    // An entry is tag, type, count and value. Eight characters don't fit the four value bytes, so
    // the value is an offset.
    u16(0x10F), u16(2), u32(8), u32(makeAt); // Make
    // Orientation 1, upright. The short fills only half of the value field, so a zero pads it to
    // four bytes.
    u16(0x112), u16(3), u32(1), u16(1), u16(0);
    // The pointer to the location directory has the highest tag and comes last, as TIFF wants
    // entries in ascending order.
    if (withLocation)
        u16(0x8825), u16(4), u32(1), u32(gpsAt);
    // Zero: no further directory follows.
    u32(0);
    if (withLocation) {
        u16(2);
        // Two bytes with the terminating zero, so the text fits into the entry itself, padded to
        // four.
        u16(1), u16(2), u32(2), tiff.append("N\0\0\0", 4); // GPSLatitudeRef
        // Three fractions, stored directly behind this directory at 50 + 30 = 80.
        u16(2), u16(5), u32(3), u32(gpsAt + 2 + 2 * 12 + 4);
        u32(0);
        // Numerator and denominator in turn: 52 degrees, 31 minutes, 0 seconds. They end at 80 +
        // 24 = 104, where the make has to begin.
        for (quint32 v : {52u, 1u, 31u, 1u, 0u, 1u})
            u32(v);
    }
    tiff.append("QuonkCam", 8);
    // The offsets count from the TIFF header, so this prefix is added last and not included in
    // them.
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray jpegWithExif(const QImage& image, const QByteArray& block) {
    const QByteArray jpeg = encode(image.convertToFormat(QImage::Format_RGB32), "JPEG");
    QByteArray segment("\xff\xe1", 2);
    // The length is big-endian and counts its own two bytes but not the marker: a block of 118
    // bytes gives 120. The block has to fit 16 bits together with them.
    const quint16 length = qToBigEndian(quint16(block.size() + 2));
    segment.append(reinterpret_cast<const char*>(&length), 2);
    // The first two bytes are the start-of-image marker. The EXIF segment goes right behind it,
    // and the rest of the file follows unchanged.
    return jpeg.left(2) + segment + block + jpeg.mid(2);
}

vips::VImage load(const QByteArray& bytes) {
    Vips::ensureStarted();
    // Decoded at once: libvips reads the buffer lazily and does not keep it.
    return vips::VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "").copy_memory();
}

QStringList fieldsStartingWith(const vips::VImage& image, const char* prefix) {
    QStringList found;
    // The list ends with a null pointer and belongs to the caller, hence the g_strfreev() once the
    // names are copied.
    char** names = vips_image_get_fields(image.get_image());
    for (char** name = names; *name; ++name) {
        if (g_str_has_prefix(*name, prefix))
            found << QString::fromUtf8(*name);
    }
    g_strfreev(names);
    return found;
}

} // namespace

// The tests share the fixture, the temporary folder and the HEIC sample, so files written by one
// test are still there for the next.
class tst_UploadPreparation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void jpegOnlyWhenOpaqueAndSmaller_data();
    void jpegOnlyWhenOpaqueAndSmaller();
    void heicBecomesJpegWithoutLocation();
    void conversions_data();
    void conversions();
    void capturedImages_data();
    void capturedImages();
    void filesInOrder();
    void textAndLoggedOut();

private:
    UploadFixture f;
    QTemporaryDir dir;
    // Made once by initTestCase() and only read afterwards.
    QByteArray heic;
};

void tst_UploadPreparation::initTestCase() {
    QVERIFY(dir.isValid());
    // heif-enc takes the EXIF block over from its JPEG input.
    const QString source = dir.filePath(QStringLiteral("gps.jpg"));
    QFile jpeg(source);
    QVERIFY(jpeg.open(QIODevice::WriteOnly));
    jpeg.write(jpegWithExif(photo(64, 48), exif(true)));
    jpeg.close();
    QProcess enc;
    enc.start(QStringLiteral("heif-enc"), {source, "-o", dir.filePath("b.heic")});
    // Also false when heif-enc can't be started, so a machine without the tool fails here and not
    // in a later test.
    QVERIFY(enc.waitForFinished(30000));
    QCOMPARE(enc.exitCode(), 0);
    QFile file(dir.filePath("b.heic"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    heic = file.readAll();
    // libvips lists the location tags under exif-ifd3-. The sample must really have some, or the
    // test that they are removed would pass without proving anything.
    QVERIFY(!fieldsStartingWith(load(heic), "exif-ifd3-").isEmpty());
}

// Waits first, so that a late request from the previous test isn't recorded after the reset.
void tst_UploadPreparation::init() {
    QVERIFY(f.waitUntilIdle());
    f.reset();
    f.logIn();
}

void tst_UploadPreparation::jpegOnlyWhenOpaqueAndSmaller_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("jpeg");
    QTest::newRow("opaque photo") << photo() << true;
    QImage translucent = photo();
    // One pixel in 76800 is enough to rule out JPEG, which has no transparency.
    translucent.setPixel(10, 10, qRgba(1, 2, 3, 128));
    QTest::newRow("one semi-transparent pixel") << translucent << false;
    // A single colour compresses to very little as PNG, so the JPEG can't win on size although the
    // picture is opaque.
    QImage flat(320, 240, QImage::Format_RGB32);
    flat.fill(QColor(40, 90, 200));
    QTest::newRow("flat colour: JPEG not smaller") << flat << false;
    QTest::newRow("grey photo") << photo().convertToFormat(QImage::Format_Grayscale8) << true;
}

void tst_UploadPreparation::jpegOnlyWhenOpaqueAndSmaller() {
    QFETCH(QImage, image);
    QFETCH(bool, jpeg);
    const QByteArray png = encode(image, "PNG");
    const auto result = ImageEncoding::jpegIfSmaller(png);
    // No result means that the PNG is to be sent as it is.
    QCOMPARE(result.has_value(), jpeg);
    if (jpeg) {
        QVERIFY(result->size() < png.size());
        // The start-of-image marker that opens every JPEG.
        QVERIFY(result->startsWith("\xff\xd8"));
        QCOMPARE(QImage::fromData(*result).size(), image.size());
    }
    // Bytes that don't decode give no result either, so the caller needs no check of its own
    // beforehand.
    QVERIFY(!ImageEncoding::jpegIfSmaller("not a picture"));
}

void tst_UploadPreparation::heicBecomesJpegWithoutLocation() {
    const auto converted = UploadPreparation::convertImage(heic);
    QVERIFY(converted);
    QCOMPARE(converted->fileExtension, QStringLiteral("jpg"));
    QVERIFY(converted->data.startsWith("\xff\xd8"));
    // A search through the raw bytes also finds the word where the field list below doesn't look.
    QVERIFY(!converted->data.contains("GPS"));
    const vips::VImage image = load(converted->data);
    QCOMPARE(fieldsStartingWith(image, "exif-ifd3-"), QStringList());
    // The rest of the metadata travels with the picture.
    QVERIFY(QString::fromUtf8(image.get_string("exif-ifd0-Make")).startsWith("QuonkCam"));
    // The width of the source made in initTestCase(): the conversion doesn't scale.
    QCOMPARE(image.width(), 64);
}

void tst_UploadPreparation::conversions_data() {
    Vips::ensureStarted();
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QSize>("size");
    const QImage picture = photo(40, 20);
    // The PNG comes with four bands; keeping the first three drops the alpha, so the samples made
    // from it are plain RGB.
    const vips::VImage image =
        load(encode(picture, "PNG")).extract_band(0, vips::VImage::option()->set("n", 3));
    QTest::newRow("TIFF to PNG") << Vips::bytes(image.tiffsave_buffer()) << "png" << QSize(40, 20);
    // Orientation 6: the camera was turned; the converted pixels stand upright.
    vips::VImage turned = image.copy();
    // Only a tag on the copy: the stored pixels stay 40 by 20, and the expected 20 by 40 shows
    // that the conversion turns them.
    turned.set(VIPS_META_ORIENTATION, 6);
    QTest::newRow("turned TIFF") << Vips::bytes(turned.tiffsave_buffer()) << "png" << QSize(20, 40);
    QTest::newRow("BMP to PNG") << encode(picture, "BMP") << "png" << QSize(40, 20);
    QTest::newRow("JPEG 2000 to JPEG")
        << Vips::bytes(image.jp2ksave_buffer()) << "jpg" << QSize(40, 20);
    // A null extension marks input that has to be refused; conversions() then expects no result.
    QTest::newRow("not a picture") << QByteArray("PK\x03\x04 a zip file") << QString() << QSize();
    QTest::newRow("SVG stays blocked")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>") << QString()
        << QSize();
}

void tst_UploadPreparation::conversions() {
    QFETCH(QByteArray, input);
    QFETCH(QString, extension);
    QFETCH(QSize, size);
    const auto converted = UploadPreparation::convertImage(input);
    QCOMPARE(converted.has_value(), !extension.isEmpty());
    // Refused as expected, so there is nothing further to compare.
    if (!converted)
        return;
    QCOMPARE(converted->fileExtension, extension);
    const QImage result = QImage::fromData(converted->data);
    QCOMPARE(result.size(), size);
}

// "pixels" picks the way in: a QImage through uploadScreenshot(), or finished PNG bytes through
// uploadImage(). Both must reach the same format for the same quality and opacity.
void tst_UploadPreparation::capturedImages_data() {
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("opaque");
    QTest::addColumn<bool>("pixels");
    QTest::addColumn<QString>("extension");
    QTest::newRow("quality 0 keeps PNG") << 0 << true << false << "png";
    QTest::newRow("smart: opaque photo") << 1 << true << false << "jpg";
    QTest::newRow("smart: translucent") << 1 << false << false << "png";
    QTest::newRow("pixels, quality 0") << 0 << true << true << "png";
    QTest::newRow("pixels, smart: opaque photo") << 1 << true << true << "jpg";
    QTest::newRow("pixels, smart: translucent") << 1 << false << true << "png";
}

void tst_UploadPreparation::capturedImages() {
    QFETCH(int, quality);
    QFETCH(bool, opaque);
    QFETCH(bool, pixels);
    QFETCH(QString, extension);
    // A folder for each row, so that the listing below can expect exactly one file.
    const QString folder = dir.filePath(QStringLiteral("copies-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    Prefs::set(Prefs::Key::quality, quality);
    Prefs::set(Prefs::Key::saveCopy, true);
    Prefs::set(Prefs::Key::saveFolder, folder);
    // The upload fails; the local copy is there all the same.
    f.upload = [](const ScriptedServer::Request&) { return ScriptedServer::reply(200, "-5"); };
    QImage image = photo();
    if (!opaque)
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // The screenshot call returns a task. It is awaited first, because the queue may still look
    // idle before the job is in it.
    if (pixels)
        awaitTask(UploadManager::shared().uploadScreenshot(image, QStringLiteral("ss")));
    else
        UploadManager::shared().uploadImage(encode(image, "PNG"), QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    // The server answers 200 and reports the failure in the body; that is final, so there is one
    // request and no repeat.
    QCOMPARE(f.uploadedNames().size(), 1);
    const QString name = f.uploadedNames().first();
    // The time varies, so only its shape is checked; the extension must be the one chosen for this
    // row.
    const QRegularExpression pattern(
        QStringLiteral(R"(^ss \(\d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\)\.)") + extension + u'$');
    QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name});
    // What is sent and kept is the picture itself.
    QFile copy(QDir(folder).filePath(name));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray kept = copy.readAll();
    // The local copy holds the very bytes that were sent, so where JPEG was chosen it is the JPEG
    // and not the captured PNG.
    QVERIFY(f.uploadedBodies().first().contains(kept));
    QCOMPARE(QImage::fromData(kept).size(), image.size());
    Prefs::remove(Prefs::Key::quality);
    Prefs::remove(Prefs::Key::saveCopy);
    Prefs::remove(Prefs::Key::saveFolder);

    // Single-digit parts in a fixed moment show the padding: month 3 becomes 03 and second 9
    // becomes 09.
    QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
    QCOMPARE(UploadManager::fileName("ss", moment, "png"),
             QStringLiteral("ss (2024-03-05 at 14.07.09).png"));
}

void tst_UploadPreparation::filesInOrder() {
    // The file closes when the lambda returns, so the bytes are on disk before the upload reads
    // them. A failed QVERIFY leaves only the lambda.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray png = encode(photo(16, 16), "PNG");
    write("a.png", png);
    write("b.heic", heic);
    write("c.zip", "PK\x03\x04 zip");
    // PNG bytes under a JPEG name: the file has to go out unchanged and with its name.
    write("x.jpg", png);
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    LogCapture log;
    UploadManager::shared().uploadFiles({dir.filePath("a.png"), dir.filePath("missing.png"),
                                         dir.filePath("b.heic"), dir.filePath("folder"),
                                         dir.filePath("c.zip"), dir.filePath("x.jpg")});
    QVERIFY(f.waitUntilIdle());
    // The missing file and the folder are left out without stopping the rest, and only the HEIC
    // changes its name, to match its new format.
    QCOMPARE(f.uploadedNames(), QStringList({"a.png", "b.jpg", "c.zip", "x.jpg"}));
    const QList<QByteArray> bodies = f.uploadedBodies();
    QVERIFY(bodies.at(0).contains(png));
    QVERIFY(bodies.at(3).contains(png));
    QVERIFY(!bodies.at(1).contains("GPS"));
    const QString error = QStringLiteral("An error occurred / Failed to upload ");
    const QString inUse = QStringLiteral(". It may be in use by another application.");
    // Both errors come ahead of any completion, in the order of the list.
    QCOMPARE(f.notifications().mid(0, 2),
             QStringList({error + "missing.png" + inUse, error + "folder" + inUse}));
    QCOMPARE(log.lines.size(), 2);
    QVERIFY(log.lines.at(0).text.startsWith("Couldn't read " + dir.filePath("missing.png") + ": "));
}

void tst_UploadPreparation::textAndLoggedOut() {
    // The spaces and the line break at the ends belong to the text and must arrive untouched.
    UploadManager::shared().uploadText(QStringLiteral("  grüße \n"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"clipboard.txt"});
    QVERIFY(f.uploadedBodies().first().contains(QStringLiteral("  grüße \n").toUtf8()));

    // Logged out: the Account tab instead of an upload; an empty list does nothing at all.
    f.reset();
    awaitTask(Session::shared().logOut());
    // Cleared after logging out, so that only the calls below are counted.
    f.prompter.calls.clear();
    UploadManager::shared().uploadFiles({});
    QVERIFY(f.prompter.calls.isEmpty());
    UploadManager::shared().uploadFiles({dir.filePath("a.png")});
    UploadManager::shared().uploadText(QStringLiteral("text"));
    UploadManager::shared().uploadImage(encode(photo(8, 8), "PNG"), QStringLiteral("ss"));
    // One prompt for each of the three entry points, and none for the empty list.
    QCOMPARE(f.prompter.calls, QStringList(3, QStringLiteral("account tab")));
    // Checked without waiting: the refused calls must not have queued anything in the first place.
    QVERIFY(!UploadManager::shared().isRunning());
    QVERIFY(f.server->requests.isEmpty());
}

QTEST_MAIN(tst_UploadPreparation)
#include "tst_UploadPreparation.moc"
