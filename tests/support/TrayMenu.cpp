/*
 * Acts as the client side of a tray icon on the session bus: it looks up an item, then reads its
 * properties and its menu. TrayMenu::find() has to succeed first, because it fills in the service
 * and the paths that the other TrayMenu methods send their calls to. Each request passes through
 * await(), and a failed one comes back as an empty value or an empty node, not as an error.
 */
#include "TrayMenu.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

namespace {

// qWaitFor() runs the event loop while it waits, so a service in this same process gets to answer;
// a blocking call would hold up its own reply. After 10 seconds the result is a default message
// with no arguments.
QDBusMessage await(const QDBusMessage& message) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {};
    return pending.reply();
}

QVariant property(const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, name});
    // On a timeout or an error reply, value(0) and the conversion fall back to defaults and the
    // caller gets an invalid QVariant.
    return await(message).arguments().value(0).value<QDBusVariant>().variant();
}

} // namespace

// Searches depth first, a node before its children, so the first match in menu order wins. The
// pointer leads into this tree and lasts only as long as the tree is left unchanged.
const MenuNode* MenuNode::find(const QString& text) const {
    if (label() == text)
        return this;
    for (const MenuNode& child : children) {
        if (const MenuNode* found = child.find(text))
            return found;
    }
    return nullptr;
}

QStringList MenuNode::shortcut() const {
    const auto value = properties.value(QStringLiteral("shortcut")).value<QDBusArgument>();
    QStringList keys;
    // A missing property gives a default QDBusArgument, which is not an array, so the list stays
    // empty.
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

// A node is a structure of id, property map and child array. Each child sits in a variant that
// holds another such structure still undecoded, hence the recursive call. Children are appended,
// so the node passed in should be empty.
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

bool TrayMenu::find() {
    QStringList items;
    const bool registered = QTest::qWaitFor(
        [&] {
            items = property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                             QStringLiteral("/StatusNotifierWatcher"),
                             QStringLiteral("org.kde.StatusNotifierWatcher"),
                             QStringLiteral("RegisteredStatusNotifierItems"))
                        .toStringList();
            return !items.isEmpty();
        },
        10000);
    if (!registered)
        return false;
    const QString item = items.first();
    // The first slash ends the service name: ":1.42/StatusNotifierItem" splits into ":1.42" and
    // "/StatusNotifierItem". Both fields must be set before itemProperty() uses them below.
    const qsizetype slash = item.indexOf(u'/');
    service = item.left(slash);
    itemPath = item.mid(slash);
    menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    return !menuPath.isEmpty();
}

MenuNode TrayMenu::layout(int parent) const {
    // Depth -1 asks for all levels and the empty list for all properties. The reply carries a
    // revision first and the layout second, hence value(1).
    const QDBusMessage reply = call(QStringLiteral("GetLayout"), {parent, -1, QStringList()});
    MenuNode root;
    if (reply.type() == QDBusMessage::ReplyMessage)
        reply.arguments().value(1).value<QDBusArgument>() >> root;
    return root;
}

QDBusMessage TrayMenu::call(const QString& method, const QVariantList& args) const {
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), method);
    message.setArguments(args);
    return await(message);
}

QVariant TrayMenu::itemProperty(const QString& name) const {
    return property(service, itemPath, QStringLiteral("org.kde.StatusNotifierItem"), name);
}
