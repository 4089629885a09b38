/*
 * Creates update errors through one factory per kind and words them for the user when
 * description() is called. The kind decides which field counts: the text for an address or a
 * system failure, the status for a download. The other kinds leave the text empty and the status
 * 0.
 */
#include "quonk/update/UpdateError.h"

UpdateError::UpdateError(Kind kind, QString text, int status)
    : m_kind(kind), m_text(std::move(text)), m_status(status) {}

UpdateError UpdateError::badAddress(QString address) {
    return UpdateError(Kind::BadAddress, std::move(address), 0);
}

UpdateError UpdateError::download(int status) {
    return UpdateError(Kind::Download, {}, status);
}

UpdateError UpdateError::unzip() {
    return UpdateError(Kind::Unzip, {}, 0);
}

UpdateError UpdateError::notQuonk() {
    return UpdateError(Kind::NotQuonk, {}, 0);
}

UpdateError UpdateError::notNewer() {
    return UpdateError(Kind::NotNewer, {}, 0);
}

UpdateError UpdateError::system(QString description) {
    return UpdateError(Kind::System, std::move(description), 0);
}

QString UpdateError::description() const {
    // Without a default, a compiler can warn about a kind that has no text here.
    switch (m_kind) {
    case Kind::BadAddress:
        return m_text + QStringLiteral(" isn't a valid address.");
    case Kind::Download:
        return QStringLiteral("The download failed (HTTP status %1).").arg(m_status);
    case Kind::Unzip:
        return QStringLiteral("The download couldn't be unzipped.");
    case Kind::NotQuonk:
        return QStringLiteral("The download didn't contain quonk.");
    case Kind::NotNewer:
        return QStringLiteral("The download is the version you already have.");
    case Kind::System:
        // Already a full sentence or system message, shown unchanged.
        return m_text;
    }
    return m_text;
}
