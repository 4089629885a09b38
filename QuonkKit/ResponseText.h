#pragma once

#include <QStringList>
#include <optional>

// The service's plain-text reply format: comma-separated fields, one record per line.
namespace ResponseText {

// Every separator ends a piece; the last piece is always added, so the
// result has at least one (possibly empty) piece. Nothing is trimmed.
QStringList split(const QString& text, QChar separator);

// Removes Unicode white space and line breaks at both ends.
QString trimmed(const QString& text);

// Removes line-break characters only (LF, VT, FF, CR, NEL, LS, PS) at both ends.
QString trimmedOfLineBreaks(const QString& text);

// Removes spaces and tabs only at both ends.
QString trimmedOfSpaces(const QString& text);

// An optional single sign then one or more ASCII digits, fitting in 64 bits.
std::optional<qint64> parseInteger(const QString& text);

} // namespace ResponseText
