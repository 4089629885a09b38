#include "QuonkKit/ImageSniffer.h"

#include <QTest>

class tst_ImageSniffer : public QObject {
    Q_OBJECT
private slots:
    void sniff_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\nrest", 12) << true;
        QTest::newRow("png prefix only") << QByteArray("\x89PNG", 4) << false;
        QTest::newRow("jpeg bare") << QByteArray("\xff\xd8\xff", 3) << true;
        QTest::newRow("jpeg short") << QByteArray("\xff\xd8", 2) << false;
        QTest::newRow("gif87a") << QByteArray("GIF87a") << true;
        QTest::newRow("gif89a") << QByteArray("GIF89a...") << true;
        QTest::newRow("gif88a") << QByteArray("GIF88a") << false;
        QTest::newRow("webp") << QByteArray("RIFF\x01\x02\x03\x04WEBPVP8 ", 16) << true;
        QTest::newRow("wave") << QByteArray("RIFF\x01\x02\x03\x04WAVE") << false;
        QTest::newRow("riff short") << QByteArray("RIFF1234WEB") << false;
        QTest::newRow("tiff") << QByteArray("II*\x00\x08\x00\x00\x00", 8) << false;
        QTest::newRow("bmp") << QByteArray("BM6\x00\x00\x00", 6) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void sniff() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(ImageSniffer::isAccepted(bytes), accepted);
    }
};

QTEST_GUILESS_MAIN(tst_ImageSniffer)
#include "tst_ImageSniffer.moc"
