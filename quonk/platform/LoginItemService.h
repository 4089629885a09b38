#pragma once

#include <QString>
#include <optional>

// Whether the application starts when the user logs in to the desktop.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    // Read from the system every time: the user may change it elsewhere.
    virtual bool isEnabled() const = 0;
    // The reason when the change could not be made.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};
