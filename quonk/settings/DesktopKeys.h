#pragma once

#include "quonk/core/HotkeyAction.h"

#include <QString>
#include <functional>
#include <optional>

// Where the desktop, not quonk, holds the global shortcuts (Wayland): either
// it reports the keys it bound for quonk, or it runs `quonk --action NAME`
// from key bindings of its own that the user sets up.
struct DesktopKeys {
    enum class Mode { reported, gnome, sway, other };
    Mode mode = Mode::other;
    // gnome: appends quonk's commands to the user's custom shortcuts; a
    // reason when that failed.
    std::function<std::optional<QString>()> addToGnome;
    // sway: the config line that binds the action's current shortcut.
    std::function<QString(HotkeyAction)> swayLine;
};
