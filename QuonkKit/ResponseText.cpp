#include "QuonkKit/ResponseText.h"

#include <limits>

namespace ResponseText {
namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

template <typename Predicate> QString trimmedBy(const QString& text, Predicate strip) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start])) {
        ++start;
    }
    while (end > start && strip(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

QStringList split(const QString& text, QChar separator) {
    return text.split(separator, Qt::KeepEmptyParts);
}

QString trimmed(const QString& text) {
    return trimmedBy(text, [](QChar c) { return c.isSpace() || isLineBreak(c); });
}

QString trimmedOfLineBreaks(const QString& text) {
    return trimmedBy(text, isLineBreak);
}

QString trimmedOfSpaces(const QString& text) {
    return trimmedBy(text, isSpaceOrTab);
}

std::optional<qint64> parseInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate towards the negative side so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

} // namespace ResponseText
