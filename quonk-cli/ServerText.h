#pragma once

#include <QString>

// Text that came from the server, made safe to print on a terminal.
namespace ServerText {

// Without escape sequences (CSI, OSC, DCS and the like, each removed whole)
// and without any other control character: C0, DEL and C1. Tabs and line
// breaks go too, so no server text can forge a column or a line; bidi
// overrides and other invisible format characters too, so no name reads as
// another.
QString printable(const QString& text);

// Whether a link is an absolute http or https address, the only kind printed.
bool isWebLink(const QString& link);

} // namespace ServerText
