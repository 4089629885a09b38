#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QString>
#include <QStringList>
#include <optional>

// The commands other programs start by name: `quonk --action NAME`, the
// desktop entry's actions and a desktop's own key bindings all reach the
// running quonk through org.freedesktop.Application.ActivateAction.
namespace ActionNames {

// The commands that no hot key has.
enum class Command { settings, retryUnsent };

struct Action {
    std::optional<HotkeyAction> hotkey;
    // What a menu or the desktop entry calls it.
    QString title;
    // What runs when there is no hot key.
    Command command = Command::settings;
};

// "capture-area", …, "settings", "retry-unsent", in the order the usage lists them.
QStringList all();
std::optional<Action> parse(const QString& name);

} // namespace ActionNames
