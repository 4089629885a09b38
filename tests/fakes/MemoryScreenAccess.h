#pragma once

#include "quonk/platform/ScreenAccess.h"

// Screen access as a flag; a request never grants it.
class MemoryScreenAccess : public ScreenAccess {
public:
    bool isGranted() override { return granted; }
    bool request() override {
        ++requests;
        return false;
    }
    void openSettingsPage() override { ++pagesOpened; }
    QString settingsPlace() override { return QStringLiteral("Settings > Privacy"); }

    bool granted = false;
    int requests = 0;
    int pagesOpened = 0;
};
