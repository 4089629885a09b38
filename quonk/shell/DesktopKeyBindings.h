#pragma once

#include "quonk/core/HotkeyAction.h"
#include "quonk/platform/wayland/GnomeCustomShortcuts.h"
#include "quonk/platform/wayland/HotkeyLabels.h"
#include "quonk/platform/wayland/HotkeyRoute.h"
#include "quonk/settings/DesktopKeys.h"

#include <QList>
#include <QString>
#include <optional>

// What the desktop gets to know of quonk's shortcuts: how they are listed in
// its settings, and the key bindings that run `quonk --action NAME`, built
// from each action's current shortcut.
namespace DesktopKeyBindings {

// By HotkeyManager's id of each action.
HotkeyLabels labels();
// "bindsym Mod4+Mod1+Shift+4 exec quonk --action capture-area"; empty for an
// action without a shortcut.
QString swayLine(HotkeyAction action);
QList<GnomeCustomShortcuts::Binding> gnomeBindings();
// Absent where quonk grabs the keys itself.
std::optional<DesktopKeys> forRoute(const HotkeyRoute& route);

} // namespace DesktopKeyBindings
