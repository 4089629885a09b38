#pragma once

#include <QString>
#include <optional>

namespace UpdateCheck {

// The build number in the latest-build file: a positive integer, else absent.
std::optional<qint64> parseBuild(const QString& text);

} // namespace UpdateCheck
