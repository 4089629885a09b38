#pragma once

#include "quonk/platform/ScreenAccess.h"

// An X server lets every client read the screen.
class X11ScreenAccess : public ScreenAccess {
public:
    bool isGranted() override { return true; }
    bool request() override { return true; }
    void openSettingsPage() override {}
    QString settingsPlace() override { return QStringLiteral("your desktop's settings"); }
};
