#include "QuonkKit/ReplyExcerpt.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace ReplyExcerpt {

QString leadingGraphemes(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() != -1) {
        ++count;
    }
    return count < limit ? text : text.left(finder.position());
}

QString of(const QByteArray& reply, const QStringList& secrets) {
    constexpr int limit = 160;
    QString text = QString::fromUtf8(reply);
    const QString start = text.trimmed().left(16).toLower();
    if (start.startsWith(u"<!doctype html") || start.startsWith(u"<html")) {
        static const QRegularExpression hidden(
            QStringLiteral("<(head|script|style)\\b.*?</\\1\\s*>"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        text.remove(hidden).replace(tag, QStringLiteral(" "));
    }
    for (const QString& secret : secrets) {
        if (!secret.isEmpty()) {
            text.replace(secret, QStringLiteral("…"));
        }
    }
    QString line;
    line.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format) {
            space = !line.isEmpty();
            continue;
        }
        if (space) {
            line += u' ';
            space = false;
        }
        line += c;
    }
    const QString cut = leadingGraphemes(line, limit);
    return cut.size() < line.size() ? cut + QStringLiteral("…") : cut;
}

} // namespace ReplyExcerpt
