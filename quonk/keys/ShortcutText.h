#pragma once

#include "quonk/core/Shortcut.h"

#include <QString>

// What a person sees of a shortcut. Qt writes key names through Qt Gui, which
// the terminal client must not load, so this sits apart from the shortcut model.
namespace ShortcutText {

// Qt's native text, as "Meta+Alt+Shift+4"; a key Qt has no name for is "Key " and its number.
QString of(const Shortcut& shortcut);
// Held modifiers alone, in the order and words of of(): "Meta+Alt+".
QString modifiers(quint32 carbonModifiers);

} // namespace ShortcutText
