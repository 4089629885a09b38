#pragma once

#include <QByteArray>

// Raw deflate of PNG rows that each repeat the row above: the "up" filter's
// byte, then zeros. Written directly, not searched for: a general deflater
// spends as long on a screen of empty rows as on one full of text. The
// stream is not final and ends on a byte boundary, as a sync flush leaves it,
// so it can be followed by any other deflate stream.
namespace ZeroRows {

// rowBytes counts the filter byte; at least 260.
QByteArray deflate(qsizetype rows, qsizetype rowBytes);

// A final empty block, to end a stream that ends with the above.
inline constexpr char finalBlock[] = "\x03\x00";

} // namespace ZeroRows
