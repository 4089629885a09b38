#pragma once

#include <QString>
#include <optional>

// Puts the new bundle in place of the installed one: both are folders in the
// same file system, so the two trade places in one step and the old bundle
// ends up where the new one was.
namespace BundleSwap {

// The reason when the installed bundle could not be replaced; it is then
// still in place.
std::optional<QString> exchange(const QString& installed, const QString& replacement);

} // namespace BundleSwap
