#pragma once

#include "quonk/platform/FocusedOutput.h"

// KWin's active output (the one with the focused window or the pointer, as
// KWin's own screenshots take it), over D-Bus.
class KWinFocusedOutput : public FocusedOutput {
public:
    QCoro::Task<std::optional<QString>> name() override;
};
