#include "quonk/platform/x11/X11KeyMap.h"

#include "quonk/core/Shortcut.h"

#include <QHash>
#include <X11/X.h>
#include <X11/keysym.h>

namespace X11KeyMap {

std::optional<quint32> keysym(quint32 keyCode) {
    static const QHash<quint32, quint32> table{
        {0, XK_a},
        {1, XK_s},
        {2, XK_d},
        {3, XK_f},
        {4, XK_h},
        {5, XK_g},
        {6, XK_z},
        {7, XK_x},
        {8, XK_c},
        {9, XK_v},
        {11, XK_b},
        {12, XK_q},
        {13, XK_w},
        {14, XK_e},
        {15, XK_r},
        {16, XK_y},
        {17, XK_t},
        {31, XK_o},
        {32, XK_u},
        {34, XK_i},
        {35, XK_p},
        {37, XK_l},
        {38, XK_j},
        {40, XK_k},
        {45, XK_n},
        {46, XK_m},
        {18, XK_1},
        {19, XK_2},
        {20, XK_3},
        {21, XK_4},
        {23, XK_5},
        {22, XK_6},
        {26, XK_7},
        {28, XK_8},
        {25, XK_9},
        {29, XK_0},
        {24, XK_equal},
        {27, XK_minus},
        {30, XK_bracketright},
        {33, XK_bracketleft},
        {39, XK_apostrophe},
        {41, XK_semicolon},
        {43, XK_comma},
        {44, XK_slash},
        {47, XK_period},
        {42, XK_backslash},
        {50, XK_grave},
        {82, XK_KP_0},
        {83, XK_KP_1},
        {84, XK_KP_2},
        {85, XK_KP_3},
        {86, XK_KP_4},
        {87, XK_KP_5},
        {88, XK_KP_6},
        {89, XK_KP_7},
        {91, XK_KP_8},
        {92, XK_KP_9},
        {65, XK_KP_Decimal},
        {67, XK_KP_Multiply},
        {69, XK_KP_Add},
        {78, XK_KP_Subtract},
        {75, XK_KP_Divide},
        {81, XK_KP_Equal},
        {76, XK_KP_Enter},
        {71, XK_Clear},
        {36, XK_Return},
        {48, XK_Tab},
        {49, XK_space},
        {51, XK_BackSpace},
        {117, XK_Delete},
        {53, XK_Escape},
        // Apple keyboards put Help where PC keyboards have Insert.
        {114, XK_Insert},
        {115, XK_Home},
        {119, XK_End},
        {116, XK_Prior},
        {121, XK_Next},
        {123, XK_Left},
        {124, XK_Right},
        {126, XK_Up},
        {125, XK_Down},
        {122, XK_F1},
        {120, XK_F2},
        {99, XK_F3},
        {118, XK_F4},
        {96, XK_F5},
        {97, XK_F6},
        {98, XK_F7},
        {100, XK_F8},
        {101, XK_F9},
        {109, XK_F10},
        {103, XK_F11},
        {111, XK_F12},
        {105, XK_F13},
        {107, XK_F14},
        {113, XK_F15},
        {106, XK_F16},
        {64, XK_F17},
        {79, XK_F18},
        {80, XK_F19},
        {90, XK_F20},
    };
    const auto it = table.constFind(keyCode);
    if (it == table.cend())
        return std::nullopt;
    return *it;
}

quint16 modifierMask(quint32 carbonModifiers) {
    quint16 mask = 0;
    if (carbonModifiers & Shortcut::shiftKey)
        mask |= ShiftMask;
    if (carbonModifiers & Shortcut::controlKey)
        mask |= ControlMask;
    if (carbonModifiers & Shortcut::optionKey)
        mask |= Mod1Mask;
    if (carbonModifiers & Shortcut::cmdKey)
        mask |= Mod4Mask;
    return mask;
}

} // namespace X11KeyMap
