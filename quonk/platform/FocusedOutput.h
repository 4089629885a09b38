#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The display the user works on where Qt cannot tell where the pointer is
// (Wayland): the output the compositor says has the focus.
class FocusedOutput {
public:
    virtual ~FocusedOutput() = default;

    // Its name as QScreen::name() gives it; none when the desktop does not say.
    virtual QCoro::Task<std::optional<QString>> name() = 0;
};
