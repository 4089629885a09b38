#pragma once

#include <QString>

// Parts of quonk built as modules (lib/quonk/NAME.so) so that the libraries
// they bring are loaded when first needed, not at start-up.
namespace Modules {

// What the module's entry point returns, the module loaded on the first call
// from any thread and kept; null (and one log line) when it cannot be loaded.
// Looked for in lib/quonk beside the program's folder, then where this build
// puts it.
const void* entry(const QString& fileName, const char* entryPoint);

} // namespace Modules
