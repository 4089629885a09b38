#include "quonk/platform/freedesktop/CanberraPlayer.h"

#include <canberra.h>

namespace {
// Every sound is played under the same id, so one cancel stops whichever plays.
constexpr uint32_t soundId = 1;
} // namespace

CanberraPlayer::CanberraPlayer() {
    if (ca_context_create(&m_context) != CA_SUCCESS)
        m_context = nullptr;
}

CanberraPlayer::~CanberraPlayer() {
    if (m_context)
        ca_context_destroy(m_context);
}

bool CanberraPlayer::play(QString file) {
    if (!m_context)
        return false;
    const QByteArray path = file.toLocal8Bit();
    return ca_context_play(m_context, soundId, CA_PROP_MEDIA_FILENAME, path.constData(), nullptr) ==
           CA_SUCCESS;
}

void CanberraPlayer::stop() {
    if (m_context)
        ca_context_cancel(m_context, soundId);
}
