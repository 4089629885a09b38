#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QString>
#include <QStringList>
#include <optional>

// The commands other programs start by name: `quonk --action NAME`, the
// desktop entry's actions and a desktop's own key bindings all reach the
// running quonk through org.freedesktop.Application.ActivateAction.
namespace ActionNames {

struct Action {
    // None: the settings window.
    std::optional<HotkeyAction> hotkey;
    // What a menu or the desktop entry calls it.
    QString title;
};

// "capture-area", …, "settings", in the order the usage lists them.
QStringList all();
std::optional<Action> parse(const QString& name);

} // namespace ActionNames
