#include "quonk/keys/ShortcutText.h"

#include <QKeySequence>

namespace ShortcutText {

QString of(const Shortcut& shortcut) {
    if (const std::optional<QKeyCombination> key = shortcut.keyCombination())
        return QKeySequence(*key).toString(QKeySequence::NativeText);
    return modifiers(shortcut.modifiers) + Shortcut::keyName(shortcut.keyCode);
}

QString modifiers(quint32 carbonModifiers) {
    const Qt::KeyboardModifiers held = Shortcut::qtModifiers(carbonModifiers);
    if (!held)
        return {};
    // Qt writes the modifiers in its own order before the key; the key is dropped.
    const QString withKey =
        QKeySequence(QKeyCombination(held, Qt::Key_A)).toString(QKeySequence::NativeText);
    return withKey.chopped(1);
}

} // namespace ShortcutText
