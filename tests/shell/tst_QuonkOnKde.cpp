// The quonk program on a headless KDE Plasma (KWin): its six shortcuts reach
// kglobalaccel with their default keys, through the GlobalShortcuts portal or,
// where Plasma has no portal, through kglobalaccel itself; a shortcut that
// kglobalaccel fires runs its command, and the link reaches the clipboard
// through wl-copy. The tray menu shows the keys Plasma holds, a key the user
// removed as none (not as a conflict), and a key changed in System Settings;
// a key another program holds is reported as a conflict.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "TrayMenu.h"
#include "quonk/platform/wayland/KWinFocusedOutput.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

const QString kglobalaccel = QStringLiteral("org.kde.kglobalaccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");

QString wlPaste() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    paste.waitForFinished(5000);
    return QString::fromUtf8(paste.readAllStandardOutput());
}

// Plain messages: a QDBusInterface introspects the object first, and QtDBus
// loses the meta-objects it builds from the answer.
QDBusMessage accelCall(const QString& path, const QString& interface, const QString& method,
                       const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kglobalaccel, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QDBusMessage accelCall(const QString& method, const QVariantList& arguments) {
    return accelCall(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                     method, arguments);
}

QString uniqueName(const QString& componentPath) {
    const QDBusReply<QDBusVariant> name =
        accelCall(componentPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("Get"), {componentInterface, QStringLiteral("uniqueName")});
    return name.isValid() ? name.value().variant().toString() : QString();
}

// The kglobalaccel component that lists quonk's capture-area, or empty.
QString quonkComponent() {
    const QDBusReply<QList<QDBusObjectPath>> components =
        accelCall(QStringLiteral("allComponents"), {});
    if (!components.isValid())
        return {};
    for (const QDBusObjectPath& path : components.value()) {
        const QDBusReply<QStringList> names =
            accelCall(path.path(), componentInterface, QStringLiteral("shortcutNames"));
        if (names.isValid() && names.value().contains(QStringLiteral("capture-area")))
            return path.path();
    }
    return {};
}

// What System Settings does when the user gives quonk's action other keys;
// quonk's component is "quonk" without the portal.
bool setKeysAsTheUser(const QString& action, const QList<int>& keys,
                      const QString& owner = QStringLiteral("quonk")) {
    const QStringList id{owner, action, owner, QString()};
    return accelCall(QStringLiteral("doRegister"), {id}).type() == QDBusMessage::ReplyMessage &&
           accelCall(QStringLiteral("setForeignShortcut"), {id, QVariant::fromValue(keys)})
                   .type() == QDBusMessage::ReplyMessage;
}

// Another program's action holding the key.
bool holdElsewhere(int key) {
    const QStringList id{QStringLiteral("other"), QStringLiteral("grab"), QStringLiteral("Other"),
                         QStringLiteral("Grab")};
    if (accelCall(QStringLiteral("doRegister"), {id}).type() != QDBusMessage::ReplyMessage)
        return false;
    const QDBusReply<QList<int>> held =
        accelCall(QStringLiteral("setShortcut"), {id, QVariant::fromValue(QList<int>{key}), 2u});
    return held.isValid() && held.value() == QList<int>{key};
}

QList<int> activeKeys(const QString& componentPath, const QString& action) {
    const QString unique = uniqueName(componentPath);
    const QDBusReply<QList<int>> keys =
        accelCall(QStringLiteral("shortcut"), {QStringList{unique, action, unique, QString()}});
    if (!keys.isValid())
        return {-1};
    // kglobalaccel says [0] for a key it could not give.
    QList<int> active = keys.value();
    active.removeAll(0);
    return active;
}

} // namespace

class tst_QuonkOnKde : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shortcutsRegisteredWithTheirDefaults_data();
    void shortcutsRegisteredWithTheirDefaults();
    void firedShortcutRunsItsCommand();
    void trayShowsPlasmasKeys();
    void activeOutputIsAScreen();
    void cleanupTestCase();

private:
    ServerProcess server;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QProcess watcher;
    TrayMenu tray;
    QString component;
    bool viaPortal = QProcessEnvironment::systemEnvironment().value(
                         QStringLiteral("QUONK_KDE_PORTAL")) != QLatin1String("0");
};

void tst_QuonkOnKde::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString apiKey =
        server.addUser(QStringLiteral("kim@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("kim@example.com"), apiKey, server.url()));
    watcher.start(QStringLiteral(QUONK_BINARY_DIR "/tests/support/status-notifier-watcher"));
    QVERIFY(watcher.waitForReadyRead(10000));
    // Before this start the user removed upload-file's key in System
    // Settings, and another program took capture-window's.
    if (!viaPortal) {
        QVERIFY(setKeysAsTheUser(QStringLiteral("upload-file"), {}));
        QVERIFY(holdElsewhere(
            (Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_2).toCombined()));
    }
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), QStringList{});
    QVERIFY(quonk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!(component = quonkComponent()).isEmpty(), 20000);
    // The component may be there before quonk's log line has arrived.
    QString log;
    const auto logged = [&](const QString& text) {
        log += QString::fromUtf8(quonk.readAllStandardError());
        return log.contains(text);
    };
    const QString route = viaPortal ? QStringLiteral("hot keys: GlobalShortcuts portal")
                                    : QStringLiteral("hot keys: kglobalaccel");
    QTRY_VERIFY2_WITH_TIMEOUT(logged(route), qPrintable(log), 20000);
    QVERIFY2(log.contains(QStringLiteral("screen with the pointer: KWin's active output")),
             qPrintable(log));
    QVERIFY(tray.find());
}

void tst_QuonkOnKde::shortcutsRegisteredWithTheirDefaults_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    const int metaAltShift = Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;
    QTest::newRow("capture-area") << "capture-area" << (metaAltShift | Qt::Key_4);
    QTest::newRow("capture-desktop") << "capture-desktop" << (metaAltShift | Qt::Key_3);
    QTest::newRow("capture-window")
        << "capture-window" << (viaPortal ? metaAltShift | Qt::Key_2 : 0);
    QTest::newRow("upload-file") << "upload-file" << (viaPortal ? metaAltShift | Qt::Key_U : 0);
    QTest::newRow("upload-clipboard") << "upload-clipboard" << (metaAltShift | Qt::Key_5);
    QTest::newRow("toggle-uploads")
        << "toggle-uploads" << (Qt::ControlModifier | Qt::AltModifier | Qt::Key_P).toCombined();
}

void tst_QuonkOnKde::shortcutsRegisteredWithTheirDefaults() {
    QFETCH(QString, action);
    QFETCH(int, key);
    QTRY_COMPARE_WITH_TIMEOUT(activeKeys(component, action), key ? QList<int>{key} : QList<int>{},
                              10000);
}

void tst_QuonkOnKde::firedShortcutRunsItsCommand() {
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("pasted on Plasma")});
    QVERIFY(copy.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(wlPaste(), QStringLiteral("pasted on Plasma"), 5000);
    const QDBusMessage fired =
        accelCall(component, componentInterface, QStringLiteral("invokeShortcut"),
                  {QStringLiteral("upload-clipboard")});
    QCOMPARE(fired.type(), QDBusMessage::ReplyMessage);
    // The text went to the server and its link came back onto the clipboard;
    // instrumented builds on a loaded machine need most of the time.
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste().startsWith(server.url()), 60000);
    QCOMPARE(quonk.state(), QProcess::Running);
}

void tst_QuonkOnKde::trayShowsPlasmasKeys() {
    const auto hint = [this](const char* item) {
        const MenuNode root = tray.layout();
        const MenuNode* node = root.find(QString::fromUtf8(item));
        return node ? node->shortcut() : QStringList{QStringLiteral("no item")};
    };
    QTRY_COMPARE_WITH_TIMEOUT(hint("Capture Area…"), QStringList{"Super+Alt+Shift+4"}, 10000);
    QCOMPARE(hint("Disable quonking"), QStringList{"Control+Alt+P"});
    // Changed in System Settings while quonk runs.
    QVERIFY(setKeysAsTheUser(QStringLiteral("capture-area"),
                             {(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_A).toCombined()},
                             uniqueName(component)));
    QTRY_COMPARE_WITH_TIMEOUT(hint("Capture Area…"), QStringList{"Super+Shift+A"}, 10000);
    if (viaPortal)
        return;
    // Removed by the user: no key, and no conflict; held elsewhere: a conflict.
    QCOMPARE(hint("Upload File…"), QStringList());
    QCOMPARE(hint("Capture Window…"), QStringList());
    const QStringList conflicts = daemon.shown().filter(QStringLiteral("conflict"));
    QCOMPARE(conflicts, QStringList{"quonk shortcut conflict | These shortcuts are already used by "
                                    "another program: Meta+Alt+Shift+2"});
}

void tst_QuonkOnKde::activeOutputIsAScreen() {
    // What "the screen with the mouse pointer" is on Plasma, by Qt's name for it.
    KWinFocusedOutput output;
    const std::optional<QString> name = awaitTask(output.name());
    QVERIFY(name);
    QStringList screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->name();
    QVERIFY2(screens.contains(*name),
             qPrintable(*name + QStringLiteral(" not in ") + screens.join(u',')));
}

void tst_QuonkOnKde::cleanupTestCase() {
    daemon.stop();
    watcher.terminate();
    watcher.waitForFinished(5000);
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkOnKde)
#include "tst_QuonkOnKde.moc"
