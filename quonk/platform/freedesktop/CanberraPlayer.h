#pragma once

#include "quonk/core/SoundPlayer.h"

struct ca_context;

// Plays through libcanberra (the desktop's event-sound path).
class CanberraPlayer : public SoundPlayer {
public:
    CanberraPlayer();
    ~CanberraPlayer() override;
    CanberraPlayer(const CanberraPlayer&) = delete;
    CanberraPlayer& operator=(const CanberraPlayer&) = delete;

    bool play(QString file) override;
    void stop() override;

private:
    ca_context* m_context = nullptr;
};
