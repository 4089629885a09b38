#pragma once

#include "QuonkKit/HistoryItem.h"

// The whole reply of "hist" and "del": the status line and the uploads, for
// callers that must tell a refused key from an empty history.
struct HistoryReply {
    // The status line's number; -2 when it is unreadable.
    qint64 status = -2;
    // Empty when the status is negative.
    QList<HistoryItem> items;

    bool refused() const { return status < 0; }

    // Never fails; malformed upload lines are left out.
    static HistoryReply parse(const QString& reply);
};
