#pragma once

#include "quonk/platform/LoginItemService.h"

#include <QList>

// A login item that is only a flag, and can be told to refuse a change.
class MemoryLoginItem : public LoginItemService {
public:
    bool isEnabled() const override { return enabled; }
    std::optional<QString> setEnabled(bool on) override {
        requests.append(on);
        if (failure)
            return failure;
        enabled = on;
        return std::nullopt;
    }

    bool enabled = false;
    std::optional<QString> failure;
    QList<bool> requests;
};
