/*
 * Translates a stored shortcut into the key syntax of each desktop. Every form starts from the
 * keysym that X11KeyMap finds for the key code, and a missing keysym makes the whole result
 * absent. The three text forms share joined() and differ only in modifier names and separator. The
 * numeric form takes its key from qtKeyOf() and adds the modifier bits itself.
 */
#include "quonk/platform/wayland/KeyTriggers.h"

#include "quonk/platform/x11/X11KeyMap.h"

#include <QHash>
#include <QStringList>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Keysym names are the key names of every xkb-based desktop.
std::optional<QString> keyName(quint32 keyCode) {
    const std::optional<quint32> keysym = X11KeyMap::keysym(keyCode);
    if (!keysym)
        return std::nullopt;
    return QString::fromLatin1(XKeysymToString(*keysym));
}

struct ModifierNames {
    QString super;
    QString control;
    QString alt;
    QString shift;
};

// The order is fixed by these checks, not by the caller: Super, Control, Alt, Shift. Command and
// Shift under sway's names give Mod4, Shift.
QStringList modifierNames(quint32 modifiers, const ModifierNames& names) {
    QStringList parts;
    if (modifiers & Shortcut::cmdKey)
        parts << names.super;
    if (modifiers & Shortcut::controlKey)
        parts << names.control;
    if (modifiers & Shortcut::optionKey)
        parts << names.alt;
    if (modifiers & Shortcut::shiftKey)
        parts << names.shift;
    return parts;
}

std::optional<QString> joined(Shortcut shortcut, const ModifierNames& names,
                              const QString& separator) {
    const std::optional<QString> key = keyName(shortcut.keyCode);
    if (!key)
        return std::nullopt;
    // The key comes last; without modifiers the text is the key name alone, with no separator.
    return (modifierNames(shortcut.modifiers, names) << *key).join(separator);
}

} // namespace

namespace KeyTriggers {

// Letters must be tested before the Latin-1 range, which contains them too: XK_c is 0x63, while
// Qt::Key_C is the capital's 0x43, reached here as Key_A + 2.
std::optional<int> qtKeyOf(quint32 keysym) {
    if (keysym >= XK_a && keysym <= XK_z)
        return Qt::Key_A + int(keysym - XK_a);
    // Latin-1 punctuation and digits: keysym and Qt key are the character.
    if (keysym >= XK_space && keysym <= XK_asciitilde)
        return int(keysym);
    if (keysym >= XK_F1 && keysym <= XK_F20)
        return Qt::Key_F1 + int(keysym - XK_F1);
    // The keypad bit keeps these apart from the digit row: XK_KP_7 becomes KeypadModifier | Key_7,
    // XK_7 plain Key_7.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return Qt::KeypadModifier | (Qt::Key_0 + int(keysym - XK_KP_0));
    // Keys whose keysym and Qt values have no common offset. Built once, at the first call that
    // gets this far; a keysym missing here has no Qt key.
    static const QHash<quint32, int> table{
        {XK_KP_Decimal, Qt::KeypadModifier | Qt::Key_Period},
        {XK_KP_Multiply, Qt::KeypadModifier | Qt::Key_Asterisk},
        {XK_KP_Add, Qt::KeypadModifier | Qt::Key_Plus},
        {XK_KP_Subtract, Qt::KeypadModifier | Qt::Key_Minus},
        {XK_KP_Divide, Qt::KeypadModifier | Qt::Key_Slash},
        {XK_KP_Equal, Qt::KeypadModifier | Qt::Key_Equal},
        {XK_KP_Enter, Qt::KeypadModifier | Qt::Key_Enter},
        {XK_Clear, Qt::Key_Clear},
        {XK_Return, Qt::Key_Return},
        {XK_Tab, Qt::Key_Tab},
        {XK_BackSpace, Qt::Key_Backspace},
        {XK_Delete, Qt::Key_Delete},
        {XK_Escape, Qt::Key_Escape},
        {XK_Insert, Qt::Key_Insert},
        {XK_Home, Qt::Key_Home},
        {XK_End, Qt::Key_End},
        {XK_Prior, Qt::Key_PageUp},
        {XK_Next, Qt::Key_PageDown},
        {XK_Left, Qt::Key_Left},
        {XK_Right, Qt::Key_Right},
        {XK_Up, Qt::Key_Up},
        {XK_Down, Qt::Key_Down},
    };
    const auto it = table.constFind(keysym);
    if (it == table.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> sway(Shortcut shortcut) {
    return joined(shortcut, {"Mod4", "Ctrl", "Mod1", "Shift"}, QStringLiteral("+"));
}

std::optional<QString> gnome(Shortcut shortcut) {
    return joined(shortcut, {"<Super>", "<Control>", "<Alt>", "<Shift>"}, QString());
}

std::optional<QString> portal(Shortcut shortcut) {
    return joined(shortcut, {"LOGO", "CTRL", "ALT", "SHIFT"}, QStringLiteral("+"));
}

std::optional<int> qtKey(Shortcut shortcut) {
    const std::optional<quint32> keysym = X11KeyMap::keysym(shortcut.keyCode);
    if (!keysym)
        return std::nullopt;
    std::optional<int> key = qtKeyOf(*keysym);
    if (!key)
        return std::nullopt;
    // Qt's modifier bits lie above its key codes, so OR never disturbs the key. Command+Shift+4
    // gives 0x10000000 | 0x02000000 | 0x34 = 0x12000034. A keypad bit already set by qtKeyOf()
    // stays.
    if (shortcut.modifiers & Shortcut::cmdKey)
        *key |= Qt::MetaModifier;
    if (shortcut.modifiers & Shortcut::controlKey)
        *key |= Qt::ControlModifier;
    if (shortcut.modifiers & Shortcut::optionKey)
        *key |= Qt::AltModifier;
    if (shortcut.modifiers & Shortcut::shiftKey)
        *key |= Qt::ShiftModifier;
    return key;
}

} // namespace KeyTriggers
