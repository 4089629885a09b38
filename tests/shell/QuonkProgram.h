#pragma once

#include "AwaitTask.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/SecretServiceStore.h"

#include <QProcess>

// Helpers of the tests that run the quonk program itself over a real server and keyring.
namespace QuonkProgram {

// The login as the settings window leaves it: the key in the keyring, the rest in the
// preferences. Sounds are off so tests need no sound server.
inline bool storeLogin(const QString& email, const QString& apiKey, const QString& apiURL) {
    SecretServiceStore store;
    if (!awaitTask(Keychain::saveAPIKey(&store, apiKey)))
        return false;
    Prefs::set(Prefs::Key::email, email);
    Prefs::set(Prefs::Key::apiURL, apiURL);
    Prefs::set(Prefs::Key::playSound, false);
    return true;
}

inline void stop(QProcess& program) {
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
}

} // namespace QuonkProgram
