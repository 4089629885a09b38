#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One item of a menu read over DBusMenu, with its submenu.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    // The item or descendant with that label.
    const MenuNode* find(const QString& text) const;
    // The key hint as DBusMenu sends it: one "Super+Alt+Shift+4" per chord.
    QStringList shortcut() const;
};

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuNode& node);

// The tray menu as a panel with a StatusNotifier host reads it: the first
// item the watcher lists, and the menu its Menu property names. Calls do not
// block the event loop, so the tray may live in the test's own process.
class TrayMenu {
public:
    // False when no item registered within a few seconds.
    bool find();
    MenuNode layout(int parent = 0) const;
    QDBusMessage call(const QString& method, const QVariantList& args) const;
    QVariant itemProperty(const QString& name) const;

    QString service;
    QString itemPath;
    QString menuPath;
};
