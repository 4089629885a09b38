#include "QuonkKit/CustomUploaderError.h"

CustomUploaderError::CustomUploaderError(Kind kind, int status, QString reason, QString excerpt)
    : m_kind(kind), m_status(status), m_reason(std::move(reason)), m_excerpt(std::move(excerpt)) {}

CustomUploaderError CustomUploaderError::httpStatus(int status, QString excerpt) {
    return {Kind::HttpStatus, status, {}, std::move(excerpt)};
}

CustomUploaderError CustomUploaderError::noLink(QString reason, QString excerpt) {
    return {Kind::NoLink, 0, std::move(reason), std::move(excerpt)};
}

CustomUploaderError CustomUploaderError::unusable(QString reason) {
    return {Kind::Unusable, 0, std::move(reason), {}};
}

QString CustomUploaderError::description() const {
    const QString quoted =
        m_excerpt.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + m_excerpt;
    switch (m_kind) {
    case Kind::HttpStatus:
        return QStringLiteral("The host replied with HTTP status %1").arg(m_status) + quoted;
    case Kind::NoLink:
        return QStringLiteral("The host's reply holds no link (%1)").arg(m_reason) + quoted;
    case Kind::Unusable:
        return m_reason;
    }
    return {};
}
