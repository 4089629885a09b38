#include "quonk/shortcuts/HotkeyCommands.h"

namespace HotkeyCommands {

QString actionName(HotkeyAction action) {
    return HotkeyActions::info(action).commandName;
}

QString command(HotkeyAction action) {
    return QStringLiteral("quonk --action ") + actionName(action);
}

} // namespace HotkeyCommands
