#pragma once

#include "quonk/platform/LoginItemService.h"

// An XDG autostart entry, ~/.config/autostart/quonk.desktop (under
// $XDG_CONFIG_HOME when set), that starts this executable.
class XdgAutostart : public LoginItemService {
public:
    // `executable` defaults to the running application's file.
    explicit XdgAutostart(QString executable = {});

    static QString entryPath();

    bool isEnabled() const override;
    std::optional<QString> setEnabled(bool enabled) override;

private:
    QString m_executable;
};
