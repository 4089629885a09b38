/*
 * Turns the service's negative status codes into the message for the user and two flags that tell
 * the caller whether to try again and whether the file itself was refused.
 */
#include "quonk/core/UploadFailure.h"

std::optional<UploadFailure> UploadFailure::forStatus(qint64 status) {
    switch (status) {
    case -1:
        return std::nullopt;
    case -3:
        return UploadFailure{QStringLiteral("Checksum error"), true};
    case -4:
        return UploadFailure{QStringLiteral("Insufficient account storage remaining. Please delete "
                                            "some files or consider upgrading to a pro account!"),
                             false};
    case -5:
        return UploadFailure{QStringLiteral("That file type isn't accepted by your quonk server."),
                             false, true};
    case -6:
        return UploadFailure{QStringLiteral("That file is too large for your quonk server."), false,
                             true};
    // Unlisted codes, such as -2, count as a connection error and so allow a retry.
    default:
        return connection();
    }
}

UploadFailure UploadFailure::connection() {
    return {QStringLiteral("Connection error"), true};
}
