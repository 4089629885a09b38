#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QString>

// The names under which other programs run an action (`quonk --action NAME`,
// the desktop entry, a desktop's own key bindings and its shortcut settings).
namespace HotkeyCommands {

// "capture-area".
QString actionName(HotkeyAction action);
// "quonk --action capture-area".
QString command(HotkeyAction action);

} // namespace HotkeyCommands
