#pragma once

#include "quonk/platform/ScreenAccess.h"

// wlroots compositors let every client copy the screen (the screencopy
// protocol) without asking.
class ScreencopyScreenAccess : public ScreenAccess {
public:
    bool isGranted() override { return true; }
    bool request() override { return true; }
    void openSettingsPage() override {}
    QString settingsPlace() override { return QStringLiteral("your compositor's configuration"); }
};
