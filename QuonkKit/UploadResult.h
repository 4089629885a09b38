#pragma once

#include <QString>
#include <optional>

// The outcome of an upload as the service reports it.
struct UploadResult {
    // 0 or more: accepted; negative: refused (-1 key, -3 checksum, -4 storage,
    // -5 type, -6 size; -2 and anything else: other failure).
    qint64 status = -2;
    std::optional<QString> url;
    std::optional<qint64> id;
    std::optional<qint64> usage;

    bool succeeded() const { return status >= 0 && url && !url->isEmpty(); }

    // Never fails: an unreadable reply is status -2 without a link.
    static UploadResult parse(const QString& reply);

    friend bool operator==(const UploadResult&, const UploadResult&) = default;
};
