#pragma once

#include "quonk/core/SoundPlayer.h"

#include <QStringList>

// Keeps the calls in order: "stop", or "play " and the file.
class RecordingSoundPlayer : public SoundPlayer {
public:
    bool play(QString file) override {
        calls.append(QStringLiteral("play ") + file);
        return true;
    }
    void stop() override { calls.append(QStringLiteral("stop")); }

    QStringList calls;
};
