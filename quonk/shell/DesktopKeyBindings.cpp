#include "quonk/shell/DesktopKeyBindings.h"

#include "quonk/core/Prefs.h"
#include "quonk/platform/wayland/KeyTriggers.h"
#include "quonk/shortcuts/HotkeyCommands.h"
#include "quonk/shortcuts/HotkeyManager.h"

namespace DesktopKeyBindings {

HotkeyLabels labels() {
    HotkeyLabels labels;
    for (const HotkeyAction action : HotkeyActions::all())
        labels.insert(HotkeyManager::id(action),
                      {HotkeyCommands::actionName(action), HotkeyActions::title(action)});
    return labels;
}

QString swayLine(HotkeyAction action) {
    const std::optional<Shortcut> shortcut = Prefs::shortcut(action);
    const std::optional<QString> keys = shortcut ? KeyTriggers::sway(*shortcut) : std::nullopt;
    if (!keys)
        return {};
    return QStringLiteral("bindsym %1 exec %2").arg(*keys, HotkeyCommands::command(action));
}

QList<GnomeCustomShortcuts::Binding> gnomeBindings() {
    QList<GnomeCustomShortcuts::Binding> bindings;
    for (const HotkeyAction action : HotkeyActions::all()) {
        const std::optional<Shortcut> shortcut = Prefs::shortcut(action);
        const std::optional<QString> keys = shortcut ? KeyTriggers::gnome(*shortcut) : std::nullopt;
        bindings.append({HotkeyCommands::actionName(action),
                         QStringLiteral("quonk: ") + HotkeyActions::title(action),
                         HotkeyCommands::command(action), keys.value_or(QString())});
    }
    return bindings;
}

std::optional<DesktopKeys> forRoute(const HotkeyRoute& route) {
    DesktopKeys keys;
    switch (route.kind) {
    case HotkeyRoute::Kind::xcb:
        return std::nullopt;
    case HotkeyRoute::Kind::portal:
    case HotkeyRoute::Kind::kglobalaccel:
        keys.mode = DesktopKeys::Mode::reported;
        return keys;
    case HotkeyRoute::Kind::desktopOwned:
        break;
    }
    switch (route.desktop) {
    case HotkeyRoute::Desktop::gnome:
        keys.mode = DesktopKeys::Mode::gnome;
        keys.addToGnome = [] { return GnomeCustomShortcuts::add(gnomeBindings()); };
        break;
    case HotkeyRoute::Desktop::sway:
        keys.mode = DesktopKeys::Mode::sway;
        keys.swayLine = &swayLine;
        break;
    case HotkeyRoute::Desktop::other:
        keys.mode = DesktopKeys::Mode::other;
        break;
    }
    return keys;
}

} // namespace DesktopKeyBindings
