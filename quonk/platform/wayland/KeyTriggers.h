#pragma once

#include "quonk/core/Shortcut.h"

#include <QString>
#include <optional>

// A stored shortcut in the syntax each desktop takes for a key binding. ⌘ is
// the Super (logo) key, ⌥ Alt, ⌃ Control, ⇧ Shift. Absent for a key without a
// name on a US keyboard.
namespace KeyTriggers {

// "Mod4+Mod1+Shift+4", as sway's bindsym takes it.
std::optional<QString> sway(Shortcut shortcut);
// "<Super><Alt><Shift>4", GNOME's accelerator text.
std::optional<QString> gnome(Shortcut shortcut);
// "LOGO+ALT+SHIFT+4", the trigger text of the GlobalShortcuts portal.
std::optional<QString> portal(Shortcut shortcut);
// Qt's key with its modifier bits, the form kglobalaccel stores.
std::optional<int> qtKey(Shortcut shortcut);
// Qt's key of an X keysym, for the keys the stored model knows.
std::optional<int> qtKeyOf(quint32 keysym);

} // namespace KeyTriggers
