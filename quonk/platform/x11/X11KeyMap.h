#pragma once

#include <QtGlobal>
#include <optional>

// From the stored shortcut model (macOS virtual key codes, Carbon masks) to
// X11: ⌘ is Super, ⌥ is Alt, ⌃ is Control, ⇧ is Shift.
namespace X11KeyMap {

// The keysym of the key at that position of a US keyboard, or absent for a
// key code that has no name.
std::optional<quint32> keysym(quint32 keyCode);
// The X11 modifier state (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
quint16 modifierMask(quint32 carbonModifiers);

} // namespace X11KeyMap
