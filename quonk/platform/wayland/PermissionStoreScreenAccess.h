#pragma once

#include "quonk/platform/ScreenAccess.h"

// GNOME's Screenshot portal asks the user once whether an application may
// take screenshots, and keeps the answer in the permission store (table and
// id "screenshot"; programs outside a sandbox have the empty application id).
// The first capture itself brings up that question.
class PermissionStoreScreenAccess : public ScreenAccess {
public:
    // The stored answer is yes.
    bool isGranted() override;
    // False only when the user refused before; otherwise the desktop asks
    // during the capture.
    bool request() override;
    // Forgets a refusal, so that the desktop asks again at the next capture.
    void openSettingsPage() override;
    QString settingsPlace() override;
};
