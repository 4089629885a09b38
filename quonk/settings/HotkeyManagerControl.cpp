#include "quonk/settings/HotkeyManagerControl.h"

#include "quonk/shortcuts/HotkeyManager.h"

void HotkeyManagerControl::setSuspended(bool suspended) {
    HotkeyManager::shared().setSuspended(suspended);
}

void HotkeyManagerControl::unregisterAll() {
    HotkeyManager::shared().unregisterAll();
}

QList<HotkeyAction> HotkeyManagerControl::registerAll() {
    return HotkeyManager::shared().registerAll();
}

QSet<HotkeyAction> HotkeyManagerControl::failedActions() const {
    return HotkeyManager::shared().failedActions();
}
