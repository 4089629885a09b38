#pragma once

#include "quonk/platform/FocusedOutput.h"
#include "quonk/platform/wayland/SwayIpc.h"

// sway's focused output, from its list of outputs.
class SwayFocusedOutput : public FocusedOutput {
public:
    explicit SwayFocusedOutput(QString socketPath) : m_ipc(std::move(socketPath)) {}

    QCoro::Task<std::optional<QString>> name() override;

private:
    SwayIpc m_ipc;
};
