#pragma once

#include <QString>

// Unpacks an update's zip archive into a fresh directory. Every entry must
// stay inside it: absolute names, ".." and links that point out of it make
// the whole archive fail. Blocks; run it off the main thread.
namespace UpdateArchive {

bool unpack(const QString& archivePath, const QString& destination);

} // namespace UpdateArchive
