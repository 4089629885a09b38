#pragma once

#include <QKeySequence>
#include <QString>

// The keys and commands of the desktops' own key bindings, read back: what
// sway, GNOME and the GlobalShortcuts portal say a binding's key is, as Qt's
// key, and which of quonk's actions its command runs.
namespace BoundKeyText {

// Modifier and key names joined by '+', as sway ("Mod4+Mod1+Shift+3"), the
// portal ("LOGO+ALT+SHIFT+3") and Plasma ("Meta+Alt+Shift+3") write them.
// Empty when a part is not understood.
QKeySequence keys(const QString& text);
// GNOME's accelerator text, "<Super><Alt><Shift>3".
QKeySequence gnome(const QString& accelerator);
// "capture-area" for a command that runs `quonk --action capture-area`
// (quonk by any path); empty for any other command.
QString action(const QString& command);

} // namespace BoundKeyText
