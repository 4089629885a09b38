#pragma once

#include <QList>
#include <QString>
#include <optional>

// One upload in the account's history.
struct HistoryItem {
    qint64 id = 0;
    QString timestamp;
    QString url;
    QString fileName;
    qint64 views = 0;
    std::optional<qint64> size;

    // The reply of "hist" and "del": a status line, then one upload per line.
    // Never fails: a refused or unreadable status gives the empty list and
    // malformed lines are left out.
    static QList<HistoryItem> parseList(const QString& reply);

    friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};
