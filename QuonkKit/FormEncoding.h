#pragma once

#include <QList>
#include <QPair>
#include <QString>

// An ordered list of (name, value) pairs; names may repeat.
using FormFields = QList<QPair<QString, QString>>;

namespace FormEncoding {

// Percent-encodes everything outside the RFC 3986 unreserved set, as UTF-8
// bytes with uppercase hex digits (a space is %20, never "+").
QString escape(const QString& text);

// name=value pairs, escaped, joined with "&".
QString body(const FormFields& fields);

} // namespace FormEncoding
