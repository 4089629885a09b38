#pragma once

#include <QString>
#include <optional>

// What the user is told when the service refuses an upload, and whether
// another attempt could help.
struct UploadFailure {
    QString message;
    bool retry = false;
    // The refusal is about the file itself (its type or size): sending it
    // again later cannot help, so it is not kept for a retry.
    bool aboutTheFile = false;

    // The failure for a refused upload's status; absent for -1 (the key was
    // refused: the session handles that, not a message).
    static std::optional<UploadFailure> forStatus(qint64 status);
    // Any failure of the connection itself.
    static UploadFailure connection();
};
