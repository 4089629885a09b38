#pragma once

#include <QString>

// Plays one sound file at a time.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // False when the sound could not be started.
    virtual bool play(QString file) = 0;
    virtual void stop() = 0;
};
