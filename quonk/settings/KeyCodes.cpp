#include "quonk/settings/KeyCodes.h"

#include "quonk/platform/x11/X11KeyMap.h"

#include <QHash>
#include <X11/keysym.h>

namespace {

// A US layout's shifted symbols and the key that carries them.
const QHash<int, int>& unshifted() {
    static const QHash<int, int> table{
        {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
        {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
    };
    return table;
}

std::optional<quint32> keysymForQtKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint32(qtKey - Qt::Key_A + XK_a);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return quint32(qtKey - Qt::Key_F1 + XK_F1);
    if (qtKey > 0x20 && qtKey < 0x7f)
        return quint32(unshifted().value(qtKey, qtKey));
    static const QHash<int, quint32> special{
        {Qt::Key_Space, XK_space},
        {Qt::Key_Escape, XK_Escape},
        {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backtab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return},
        {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Insert, XK_Insert},
        {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},
        {Qt::Key_PageUp, XK_Prior},
        {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Left, XK_Left},
        {Qt::Key_Right, XK_Right},
        {Qt::Key_Up, XK_Up},
        {Qt::Key_Down, XK_Down},
        {Qt::Key_Clear, XK_Clear},
    };
    const auto it = special.constFind(qtKey);
    if (it == special.cend())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<quint32> keyCodeForQtKey(int qtKey) {
    static const QHash<quint32, quint32> byKeysym = [] {
        QHash<quint32, quint32> table;
        for (quint32 code = 0; code < 128; ++code)
            if (const auto sym = X11KeyMap::keysym(code))
                table.insert(*sym, code);
        return table;
    }();
    const auto sym = keysymForQtKey(qtKey);
    if (!sym || !byKeysym.contains(*sym))
        return std::nullopt;
    return byKeysym.value(*sym);
}
