// The tray menu as a desktop panel with a StatusNotifier host sees it: read
// over DBusMenu with GetLayout and clicked with Event, as the panel does.
#include "UploadFixture.h"

#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    const MenuNode* find(const QString& text) const {
        if (label() == text)
            return this;
        for (const MenuNode& child : children) {
            if (const MenuNode* found = child.find(text))
                return found;
        }
        return nullptr;
    }
};

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuNode& node) {
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuNode childNode;
        child.variant().value<QDBusArgument>() >> childNode;
        node.children.append(childNode);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

// The key hint as DBusMenu sends it: one list of key names per chord.
QStringList shortcutOf(const MenuNode& node) {
    const auto value = node.properties.value(QStringLiteral("shortcut")).value<QDBusArgument>();
    QStringList keys;
    if (value.currentType() != QDBusArgument::ArrayType)
        return keys;
    value.beginArray();
    while (!value.atEnd()) {
        QStringList chord;
        value >> chord;
        keys << chord.join(u'+');
    }
    value.endArray();
    return keys;
}

// The tray item lives in this process, on a connection of its own: a blocking
// call would stop the event loop that has to answer it.
QDBusMessage call(const QDBusMessage& message) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {};
    return pending.reply();
}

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
    const QString theme = QDir::homePath() + QStringLiteral("/.icons/hicolor");
    QFile index(theme + QStringLiteral("/index.theme"));
    if (!QDir().mkpath(theme + QStringLiteral("/16x16/apps")) || !index.open(QIODevice::WriteOnly))
        return false;
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n\n"
                "[16x16/apps]\nSize=16\nType=Threshold\n");
    index.close();
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    return icon.save(theme + QStringLiteral("/16x16/apps/in.quonk.Quonk-symbolic.png"));
}

} // namespace

class tst_TrayMenuOverDBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuLabelsAndKeyHints();
    void recentUploadWithThumbnailAndCopyLink();
    void hostColoursTheSymbolicIconAtRest();

private:
    QDBusMessage menuCall(const QString& method, const QVariantList& args) const;
    MenuNode layout(int parent = 0) const;

    UploadFixture f;
    QProcess m_watcher;
    QVariant itemProperty(const QString& name) const;

    QString m_service;
    QString m_itemPath;
    QString m_menuPath;
};

QDBusMessage tst_TrayMenuOverDBus::menuCall(const QString& method, const QVariantList& args) const {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_service, m_menuPath, QStringLiteral("com.canonical.dbusmenu"), method);
    message.setArguments(args);
    return call(message);
}

MenuNode tst_TrayMenuOverDBus::layout(int parent) const {
    const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {parent, -1, QStringList()});
    MenuNode root;
    if (reply.type() == QDBusMessage::ReplyMessage)
        reply.arguments().value(1).value<QDBusArgument>() >> root;
    return root;
}

void tst_TrayMenuOverDBus::initTestCase() {
    m_watcher.start(QStringLiteral(QUONK_BINARY_DIR "/tests/support/status-notifier-watcher"));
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
    QTRY_COMPARE(StatusMenu::shared().recentItems().size(), 1);

    // The item registers with the watcher; its Menu property names the menu's object.
    const auto watcherProperty = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    QStringList items;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QDBusMessage message = watcherProperty;
            message.setArguments({QStringLiteral("org.kde.StatusNotifierWatcher"),
                                  QStringLiteral("RegisteredStatusNotifierItems")});
            items =
                call(message).arguments().value(0).value<QDBusVariant>().variant().toStringList();
            return !items.isEmpty();
        }(),
        10000);
    const QString item = items.first();
    const qsizetype slash = item.indexOf(u'/');
    m_service = item.left(slash);
    m_itemPath = item.mid(slash);
    m_menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QVERIFY2(!m_menuPath.isEmpty(), qPrintable(item));
}

QVariant tst_TrayMenuOverDBus::itemProperty(const QString& name) const {
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_service, m_itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), name});
    return call(message).arguments().value(0).value<QDBusVariant>().variant();
}

void tst_TrayMenuOverDBus::cleanupTestCase() {
    m_watcher.terminate();
    m_watcher.waitForFinished(5000);
}

void tst_TrayMenuOverDBus::menuLabelsAndKeyHints() {
    const MenuNode root = layout();
    QStringList labels;
    for (const MenuNode& child : root.children)
        labels << child.label();
    for (const char* expected :
         {"My Account", "Recent Uploads", "shot.png", "Capture Window…", "Capture Desktop",
          "Capture Area…", "Upload Clipboard", "Upload File…", "Disable quonking", "Settings…",
          "Check for Updates…", "Quit quonk"})
        QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);

    QCOMPARE(shortcutOf(*root.find(QStringLiteral("Capture Area…"))),
             QStringList{"Super+Alt+Shift+4"});
    QCOMPARE(shortcutOf(*root.find(QStringLiteral("Disable quonking"))),
             QStringList{"Control+Alt+P"});
    QCOMPARE(shortcutOf(*root.find(QStringLiteral("Quit quonk"))), QStringList());
}

void tst_TrayMenuOverDBus::recentUploadWithThumbnailAndCopyLink() {
    const MenuNode* upload = layout().find(QStringLiteral("shot.png"));
    QVERIFY(upload);
    QCOMPARE(upload->properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));

    // The panel announces the submenu before it shows it; the thumbnail then arrives.
    menuCall(QStringLiteral("AboutToShow"), {upload->id});
    MenuNode submenu;
    QTRY_VERIFY_WITH_TIMEOUT((submenu = layout(upload->id), submenu.children.size() == 7), 10000);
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
    menuCall(QStringLiteral("Event"),
             {copy->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE(f.clipboard.text(), QStringLiteral("http://q.test/u1"));

    const MenuNode* open = submenu.find(QStringLiteral("Open in browser"));
    menuCall(QStringLiteral("Event"),
             {open->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    menuCall(QStringLiteral("Event"), {submenu.children.at(0).id, QStringLiteral("clicked"),
                                       QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE(f.opener.opened,
                 QList<QUrl>({QUrl("http://q.test/u1"), QUrl("http://q.test/u1")}));
}

void tst_TrayMenuOverDBus::hostColoursTheSymbolicIconAtRest() {
    QCOMPARE(itemProperty(QStringLiteral("IconName")).toString(),
             QStringLiteral("in.quonk.Quonk-symbolic"));
    // Progress is a picture of its own, drawn for the panel.
    StatusMenu::shared().beginProgress();
    StatusMenu::shared().setProgress(0.5);
    QTRY_COMPARE(itemProperty(QStringLiteral("IconName")).toString(), QString());
    StatusMenu::shared().resetIcon();
    QTRY_COMPARE(itemProperty(QStringLiteral("IconName")).toString(),
                 QStringLiteral("in.quonk.Quonk-symbolic"));
}

int main(int argc, char** argv) {
    if (!installSymbolicIcon())
        return 1;
    QApplication app(argc, argv);
    tst_TrayMenuOverDBus test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TrayMenuOverDBus.moc"
