/*
 * Reaches the sound library through a table of functions that play() fetches from a module; until
 * then both pointers are null, so stop() and the destructor do nothing.
 */
#include "quonk/platform/freedesktop/CanberraPlayer.h"

#include "quonk/core/Modules.h"
#include "quonk/platform/freedesktop/canberra/CanberraFunctions.h"

namespace {
// Every sound is played under the same id, so one cancel stops whichever plays.
constexpr unsigned soundId = 1;
} // namespace

CanberraPlayer::~CanberraPlayer() {
    if (m_context)
        m_canberra->destroy(m_context);
}

bool CanberraPlayer::play(QString file) {
    if (!m_canberra) {
        m_canberra = static_cast<const CanberraFunctions*>(
            Modules::entry(QStringLiteral("quonk-canberra.so"), "quonkCanberraFunctions"));
        if (!m_canberra)
            return false;
        // Runs once, after the module loads: if it yields null, later calls return false without
        // another try.
        m_context = m_canberra->create();
    }
    return m_context && m_canberra->play(m_context, soundId, file.toLocal8Bit().constData());
}

void CanberraPlayer::stop() {
    if (m_context)
        m_canberra->cancel(m_context, soundId);
}
