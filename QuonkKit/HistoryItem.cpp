#include "QuonkKit/HistoryItem.h"

#include "QuonkKit/HistoryReply.h"

#include "QuonkKit/ResponseText.h"

namespace {

std::optional<HistoryItem> parseLine(const QString& line) {
    if (line.isEmpty()) {
        return std::nullopt;
    }
    const QStringList pieces = ResponseText::split(line, u',');
    const auto n = pieces.size();
    if (n < 5) {
        return std::nullopt;
    }
    const auto id = ResponseText::parseInteger(pieces[0]);
    if (!id) {
        return std::nullopt;
    }
    // The file name may hold commas: it spans everything between the link and the views.
    const auto views = n == 5 ? 4 : n - 2;
    HistoryItem item;
    item.id = *id;
    item.timestamp = pieces[1];
    item.url = pieces[2];
    item.fileName = pieces.mid(3, views - 3).join(u',');
    item.views = ResponseText::parseInteger(pieces[views]).value_or(0);
    if (n > 5) {
        item.size = ResponseText::parseInteger(pieces[n - 1]);
    }
    return item;
}

} // namespace

QList<HistoryItem> HistoryItem::parseList(const QString& reply) {
    return HistoryReply::parse(reply).items;
}

HistoryReply HistoryReply::parse(const QString& reply) {
    const QStringList lines = ResponseText::split(reply, u'\n');
    HistoryReply parsed;
    parsed.status = ResponseText::parseInteger(
                        ResponseText::trimmedOfSpaces(ResponseText::trimmedOfLineBreaks(lines[0])))
                        .value_or(-2);
    if (parsed.refused()) {
        return parsed;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (auto item = parseLine(ResponseText::trimmedOfLineBreaks(lines[i]))) {
            parsed.items << std::move(*item);
        }
    }
    return parsed;
}
