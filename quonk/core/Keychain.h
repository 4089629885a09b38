#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

class SecretStore;

// The one credential of the application: the API key, as UTF-8, under
// service "in.quonk.mac" and account "apikey". Failures only log, with the
// store's status number and never the key.
namespace Keychain {

// Absent when nothing is stored or the store fails. Right after a desktop
// login the keyring may not be up yet: a store that does not answer is asked
// once more after retryAfter (zero: not asked again).
QCoro::Task<std::optional<QString>> readAPIKey(SecretStore* store,
                                               std::chrono::milliseconds retryAfter = {});
// Updates the item, or adds it with its label when there is none.
QCoro::Task<bool> saveAPIKey(SecretStore* store, QString key);
// The outcome does not matter to any caller.
QCoro::Task<> deleteAPIKey(SecretStore* store);
// Whether the last read or save found no credential store at all (no Secret
// Service or KWallet on the session bus). The key is then kept in memory only.
bool storeMissing();
// Whether the last read or save found the credential store locked: the key
// stays stored, but cannot be read until the user unlocks the keyring.
bool storeLocked();

} // namespace Keychain
