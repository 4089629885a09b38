#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Short quotations of a host's reply for error texts.
namespace ReplyExcerpt {

// The first `limit` user-perceived characters of a text.
QString leadingGraphemes(const QString& text, int limit);

// The start of a reply on one line: an HTML page's text without its markup,
// every run of white space or control characters as one space, each of
// `secrets` cut out, at most 160 characters (an ellipsis marks a cut).
QString of(const QByteArray& reply, const QStringList& secrets);

} // namespace ReplyExcerpt
