#pragma once

#include "quonk/core/SoundPlayer.h"

struct ca_context;
struct CanberraFunctions;

// Plays through libcanberra (the desktop's event-sound path), loaded with its
// context on the first sound.
class CanberraPlayer : public SoundPlayer {
public:
    CanberraPlayer() = default;
    ~CanberraPlayer() override;
    CanberraPlayer(const CanberraPlayer&) = delete;
    CanberraPlayer& operator=(const CanberraPlayer&) = delete;

    bool play(QString file) override;
    void stop() override;

private:
    const CanberraFunctions* m_canberra = nullptr;
    ca_context* m_context = nullptr;
};
