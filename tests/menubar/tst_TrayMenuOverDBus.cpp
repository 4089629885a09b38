// The tray menu as a desktop panel with a StatusNotifier host sees it: read
// over DBusMenu with GetLayout and clicked with Event, as the panel does.
#include "TrayMenu.h"
#include "UploadFixture.h"

#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

// Encodes a 40 by 30 picture of a single colour as PNG in memory. As one colour fills it, a check
// of the centre pixel works whatever size the thumbnail ends up.
QByteArray png(const QColor& colour) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The symbolic icon as the packages install it into the icon theme; Qt looks
// for icon folders once, when the application starts.
bool installSymbolicIcon() {
    // The .icons folder in the home directory is one of the places icon themes are looked up, so
    // this writes to the home of whoever runs the test.
    const QString theme = QDir::homePath() + QStringLiteral("/.icons/hicolor");
    QFile index(theme + QStringLiteral("/index.theme"));
    // The folders are made first, because opening a file for writing does not create its parent
    // directory.
    if (!QDir().mkpath(theme + QStringLiteral("/16x16/apps")) || !index.open(QIODevice::WriteOnly))
        return false;
    // A theme folder counts only if Directories lists it and a section of the same name describes
    // it, so both must match the path the icon is saved under.
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n\n"
                "[16x16/apps]\nSize=16\nType=Threshold\n");
    // Closing flushes the index to disk before the application starts and reads it.
    index.close();
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    return icon.save(theme + QStringLiteral("/16x16/apps/in.quonk.Quonk-symbolic.png"));
}

} // namespace

// The slots run in the order they are declared and share one logged-in fixture, one watcher
// process and one installed StatusMenu, so a slot must leave the menu and icon usable for the
// next.
class tst_TrayMenuOverDBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuLabelsAndKeyHints();
    void recentUploadWithThumbnailAndCopyLink();
    void hostColoursTheSymbolicIconAtRest();

private:
    UploadFixture f;
    QProcess m_watcher;
    TrayMenu m_tray;
};

// Brings the parts up in order of need: the watcher, the scripted server, the preference that
// points at it, then the menu and the login. A failed check here keeps the test slots from
// running.
void tst_TrayMenuOverDBus::initTestCase() {
    m_watcher.start(QStringLiteral(QUONK_BINARY_DIR "/tests/support/status-notifier-watcher"));
    // The helper prints a line with "ready" once it is up; the menu is not installed before that.
    QVERIFY(m_watcher.waitForReadyRead(10000));
    QCOMPARE(m_watcher.readLine().trimmed(), QByteArray("ready"));

    f.server = std::make_unique<ScriptedServer>(
        [](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
            if (request.target.endsWith("/api/hist"))
                return ScriptedServer::reply(200, "0\n1,2024-03-02 10:00:00,http://q.test/u1,"
                                                  "shot.png,7,100\n");
            if (request.target.endsWith("/api/thumb"))
                return ScriptedServer::reply(200, png(Qt::red).toBase64());
            return ScriptedServer::reply(404);
        });
    Prefs::set(Prefs::Key::apiURL, f.server->url());
    StatusMenu::shared().install();
    f.logIn();
    // The history arrives through the event loop, so this waits for its one entry before the
    // layout is read.
    QTRY_COMPARE(StatusMenu::shared().recentItems().size(), 1);

    // The item registers with the watcher; its Menu property names the menu's object.
    QVERIFY(m_tray.find());
}

void tst_TrayMenuOverDBus::cleanupTestCase() {
    m_watcher.terminate();
    m_watcher.waitForFinished(5000);
}

void tst_TrayMenuOverDBus::menuLabelsAndKeyHints() {
    const MenuNode root = m_tray.layout();
    // Only the presence of each label is checked, not the order or the total, so additional
    // entries do not fail the test.
    QStringList labels;
    for (const MenuNode& child : root.children)
        labels << child.label();
    for (const char* expected :
         {"My Account", "Recent Uploads", "shot.png", "Capture Window…", "Capture Desktop",
          "Capture Area…", "Upload Clipboard", "Upload File…", "Disable quonking", "Settings…",
          "Check for Updates…", "Quit quonk"})
        QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);

    // The loop above ends the test if a label is missing, so the results of find are used without
    // a check of their own.
    QCOMPARE(root.find(QStringLiteral("Capture Area…"))->shortcut(),
             QStringList{"Super+Alt+Shift+4"});
    QCOMPARE(root.find(QStringLiteral("Disable quonking"))->shortcut(),
             QStringList{"Control+Alt+P"});
    QCOMPARE(root.find(QStringLiteral("Quit quonk"))->shortcut(), QStringList());
}

void tst_TrayMenuOverDBus::recentUploadWithThumbnailAndCopyLink() {
    const MenuNode root = m_tray.layout();
    const MenuNode* upload = root.find(QStringLiteral("shot.png"));
    QVERIFY(upload);
    QCOMPARE(upload->properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));

    // The panel announces the submenu before it shows it; the thumbnail then arrives.
    m_tray.call(QStringLiteral("AboutToShow"), {upload->id});
    MenuNode submenu;
    QTRY_VERIFY_WITH_TIMEOUT((submenu = m_tray.layout(upload->id), submenu.children.size() == 8),
                             10000);
    QImage thumbnail;
    QVERIFY(thumbnail.loadFromData(
        submenu.children.at(0).properties.value(QStringLiteral("icon-data")).toByteArray()));
    QCOMPARE(thumbnail.pixelColor(thumbnail.rect().center()), QColor(Qt::red));
    QVERIFY(submenu.children.at(1).label().startsWith(QStringLiteral("Uploaded: ")));
    QCOMPARE(submenu.children.at(1).properties.value(QStringLiteral("enabled"), true).toBool(),
             false);
    QCOMPARE(submenu.children.at(2).label(), QStringLiteral("Views: 7"));

    const MenuNode* copy = submenu.find(QStringLiteral("Copy link to clipboard"));
    QVERIFY(copy);
    m_tray.call(QStringLiteral("Event"),
                {copy->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE(f.clipboard.text(), QStringLiteral("http://q.test/u1"));

    const MenuNode* open = submenu.find(QStringLiteral("Open in browser"));
    m_tray.call(QStringLiteral("Event"),
                {open->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    m_tray.call(QStringLiteral("Event"), {submenu.children.at(0).id, QStringLiteral("clicked"),
                                          QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE(f.opener.opened,
                 QList<QUrl>({QUrl("http://q.test/u1"), QUrl("http://q.test/u1")}));
}

void tst_TrayMenuOverDBus::hostColoursTheSymbolicIconAtRest() {
    QCOMPARE(m_tray.itemProperty(QStringLiteral("IconName")).toString(),
             QStringLiteral("in.quonk.Quonk-symbolic"));
    // Progress is a picture of its own, drawn for the panel.
    StatusMenu::shared().beginProgress();
    StatusMenu::shared().setProgress(0.5);
    // During progress the name must be empty, as a host may prefer a named icon to the picture
    // sent with it.
    QTRY_COMPARE(m_tray.itemProperty(QStringLiteral("IconName")).toString(), QString());
    StatusMenu::shared().resetIcon();
    QTRY_COMPARE(m_tray.itemProperty(QStringLiteral("IconName")).toString(),
                 QStringLiteral("in.quonk.Quonk-symbolic"));
}

// A main of its own is needed because the icon must be on disk before QApplication is constructed.
// If it can't be installed, the program exits with 1 and no test runs.
int main(int argc, char** argv) {
    if (!installSymbolicIcon())
        return 1;
    QApplication app(argc, argv);
    tst_TrayMenuOverDBus test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TrayMenuOverDBus.moc"
