#include "ServerText.h"

#include <QUrl>

namespace ServerText {
namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Invisible format characters such as bidi overrides, which make a name read as another; the
// joiners that some scripts and emoji need stay.
bool isHiddenFormat(char16_t c) {
    return QChar::category(c) == QChar::Other_Format && c != 0x200C && c != 0x200D;
}

// Where the escape sequence starting at `i` (an ESC or a C1 introducer) ends.
qsizetype sequenceEnd(const QString& text, qsizetype i) {
    const qsizetype n = text.size();
    char16_t kind = text[i].unicode();
    qsizetype at = i + 1;
    if (kind == 0x1B) {
        if (at >= n) {
            return at;
        }
        const char16_t next = text[at].unicode();
        // ESC followed by @ to _ is the 7-bit form of a C1 introducer.
        if (next < 0x40 || next > 0x5F) {
            // Intermediate bytes, then one final byte.
            while (at < n && text[at].unicode() >= 0x20 && text[at].unicode() <= 0x2F) {
                ++at;
            }
            return std::min(n, at + 1);
        }
        kind = next + 0x40;
        ++at;
    }
    if (kind == 0x9B) {
        // CSI: parameter and intermediate bytes, then a final byte.
        while (at < n && text[at].unicode() >= 0x20 && text[at].unicode() <= 0x3F) {
            ++at;
        }
        while (at < n && text[at].unicode() >= 0x20 && text[at].unicode() <= 0x2F) {
            ++at;
        }
        return std::min(n, at + 1);
    }
    if (kind == 0x9D || kind == 0x90 || kind == 0x98 || kind == 0x9E || kind == 0x9F) {
        // OSC, DCS, SOS, PM, APC: a string up to BEL or the string terminator.
        while (at < n) {
            const char16_t c = text[at].unicode();
            if (c == 0x07 || c == 0x9C) {
                return at + 1;
            }
            if (c == 0x1B && at + 1 < n && text[at + 1] == u'\\') {
                return at + 2;
            }
            ++at;
        }
        return n;
    }
    return at;
}

} // namespace

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (c == 0x1B || c == 0x9B || c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E ||
            c == 0x9F) {
            i = sequenceEnd(text, i);
        } else {
            if (!isControl(c) && !isHiddenFormat(c)) {
                out += text[i];
            }
            ++i;
        }
    }
    return out;
}

bool isWebLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() &&
           printable(link) == link && !link.contains(u' ');
}

} // namespace ServerText
