#pragma once

#include "quonk/core/SecretStore.h"

// Reads the item QtKeychain keeps for (service, account) straight from the
// Secret Service on the session bus. A start of quonk reads its key and
// nothing else: this way it maps no libsecret, libgcrypt or GIO for that.
namespace SecretServiceRead {

QCoro::Task<SecretStore::ReadReply> read(QString service, QString account);

} // namespace SecretServiceRead
