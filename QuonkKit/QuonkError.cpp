#include "QuonkKit/QuonkError.h"

#include "QuonkKit/ReplyExcerpt.h"

const char* ClientError::what() const noexcept {
    whatText = description().toUtf8();
    return whatText.constData();
}

QuonkError::QuonkError(Kind kind, QString text, int status)
    : m_kind(kind), m_text(std::move(text)), m_status(status) {}

QuonkError QuonkError::invalidServerURL(QString baseURL) {
    return {Kind::InvalidServerURL, std::move(baseURL), 0};
}

QuonkError QuonkError::unexpectedResponse(QString replyText) {
    return {Kind::UnexpectedResponse, std::move(replyText), 0};
}

QuonkError QuonkError::httpStatus(int code) {
    return {Kind::HttpStatus, {}, code};
}

QString QuonkError::description() const {
    switch (m_kind) {
    case Kind::InvalidServerURL:
        return m_text + QStringLiteral(" isn't a valid server address.");
    case Kind::UnexpectedResponse:
        return QStringLiteral("Unexpected response from server: ") +
               ReplyExcerpt::leadingGraphemes(m_text, 200);
    case Kind::HttpStatus:
        return QStringLiteral("The server replied with HTTP status %1.").arg(m_status);
    }
    return {};
}

TransportError::TransportError(QNetworkReply::NetworkError code, QString message)
    : m_code(code), m_message(std::move(message)) {}
