#pragma once

#include <Qt>
#include <optional>

// The stored key code (the key's place on a US keyboard) of a key that Qt
// reports, or absent for keys that have none. Shifted symbols give the key
// they are on: "&" is the 7 key.
std::optional<quint32> keyCodeForQtKey(int qtKey);
