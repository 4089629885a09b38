#pragma once

#include "quonk/settings/HotkeyControl.h"

// The application's global hot keys (HotkeyManager::shared()).
class HotkeyManagerControl : public HotkeyControl {
public:
    void setSuspended(bool suspended) override;
    void unregisterAll() override;
    QList<HotkeyAction> registerAll() override;
    QSet<HotkeyAction> failedActions() const override;
};
