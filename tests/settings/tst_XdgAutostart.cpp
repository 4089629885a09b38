// The login item as a real XDG autostart file under a private config folder.
#include "quonk/platform/freedesktop/XdgAutostart.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each test switches the login item through XdgAutostart and then reads the file at entryPath()
// back as text, so the checks cover what is really on disk. QtTest calls init() before every test
// function and every data row, which gives each of them the private folder and no entry. Calls
// that succeed return std::nullopt, while a failure returns its message.
class tst_XdgAutostart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void onAndOff();
    void exec_data();
    void exec();
    void switchedOffByTheDesktop_data();
    void switchedOffByTheDesktop();
    void unwritableFolderIsReported();

private:
    static QByteArray entry() {
        QFile file(XdgAutostart::entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config;
};

void tst_XdgAutostart::init() {
    // The variable is set again each time because unwritableFolderIsReported() points it at a
    // folder of its own that is gone afterwards.
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QFile::remove(XdgAutostart::entryPath());
}

void tst_XdgAutostart::onAndOff() {
    QCOMPARE(XdgAutostart::entryPath(), config.path() + "/autostart/quonk.desktop");
    XdgAutostart autostart(QStringLiteral("/usr/bin/quonk"));
    QVERIFY(!autostart.isEnabled());
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QVERIFY(autostart.isEnabled());
    const QByteArray text = entry();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nName=quonk\n"));
    // Switching on twice leaves one entry.
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    // Compared byte for byte, so a second group or a repeated key would show.
    QCOMPARE(entry(), text);

    QCOMPARE(autostart.setEnabled(false), std::nullopt);
    QVERIFY(!autostart.isEnabled());
    QVERIFY(!QFile::exists(XdgAutostart::entryPath()));
    // Switching off with no file left counts as success, not as a failed removal.
    QCOMPARE(autostart.setEnabled(false), std::nullopt);
}

void tst_XdgAutostart::exec_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "/usr/bin/quonk" << QByteArray("Exec=\"/usr/bin/quonk\"");
    QTest::newRow("blank") << "/opt/my apps/quonk" << QByteArray("Exec=\"/opt/my apps/quonk\"");
    // Two levels of escaping add up here: quoting puts one backslash before $, ` and ", and the
    // desktop file's string rule doubles it, so a$b is written as a\\$b.
    QTest::newRow("shell characters")
        << "/home/a$b/`q`/\"x\"" << QByteArray("Exec=\"/home/a\\\\$b/\\\\`q\\\\`/\\\\\"x\\\\\"\"");
    // A single backslash becomes two by quoting and four in the file.
    QTest::newRow("backslash") << "/srv/a\\b" << QByteArray("Exec=\"/srv/a\\\\\\\\b\"");
}

void tst_XdgAutostart::exec() {
    QFETCH(QString, executable);
    QFETCH(QByteArray, line);
    XdgAutostart autostart(executable);
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QVERIFY2(entry().split('\n').contains(line), entry().constData());
}

void tst_XdgAutostart::switchedOffByTheDesktop_data() {
    QTest::addColumn<QByteArray>("extra");
    QTest::newRow("hidden") << QByteArray("Hidden=true\n");
    QTest::newRow("gnome") << QByteArray("X-GNOME-Autostart-enabled=false\n");
}

void tst_XdgAutostart::switchedOffByTheDesktop() {
    QFETCH(QByteArray, extra);
    XdgAutostart autostart(QStringLiteral("/usr/bin/quonk"));
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    // The enabled line goes first, so the "gnome" row does not end up with the same key twice.
    QByteArray text = entry().replace("X-GNOME-Autostart-enabled=true\n", "") + extra;
    QFile file(XdgAutostart::entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // The file still exists here, so isEnabled() has to read its content.
    QVERIFY(!autostart.isEnabled());
    // Switching on again writes a fresh entry.
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QVERIFY(autostart.isEnabled());
}

void tst_XdgAutostart::unwritableFolderIsReported() {
    QTemporaryDir blocked;
    qputenv("XDG_CONFIG_HOME", blocked.path().toUtf8());
    // A plain file takes the name the folder needs, which stops even a user whom permissions would
    // not.
    QFile blocker(blocked.path() + "/autostart");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostart autostart(QStringLiteral("/usr/bin/quonk"));
    const auto failure = autostart.setEnabled(true);
    QVERIFY(failure);
    QVERIFY(!failure->isEmpty());
    QVERIFY(!autostart.isEnabled());
}

QTEST_GUILESS_MAIN(tst_XdgAutostart)
#include "tst_XdgAutostart.moc"
