// The success sound through libcanberra's ALSA driver, on ALSA's null
// device: test machines have no sound card.
#include "quonk/platform/freedesktop/CanberraPlayer.h"

#include <QDir>
#include <QFile>
#include <QTest>

class tst_CanberraPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsTheSuccessSound();
    void missingFileDoesNotPlay();

private:
    // One for the whole run, as in the application.
    CanberraPlayer player;
};

void tst_CanberraPlayer::initTestCase() {
    const QString config = QDir::temp().filePath(
        QStringLiteral("quonk-asound-%1.conf").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pcm.!default { type null }\n");
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
}

void tst_CanberraPlayer::playsTheSuccessSound() {
    QVERIFY(player.play(QStringLiteral(QUONK_SOURCE_DIR "/resources/success.wav")));
    player.stop();
    QVERIFY(player.play(QStringLiteral(QUONK_SOURCE_DIR "/resources/success.wav")));
}

void tst_CanberraPlayer::missingFileDoesNotPlay() {
    QVERIFY(!player.play(QStringLiteral(QUONK_SOURCE_DIR "/resources/no-such-sound.wav")));
    player.stop();
}

QTEST_GUILESS_MAIN(tst_CanberraPlayer)
#include "tst_CanberraPlayer.moc"
