#pragma once

#include "QuonkKit/QuonkError.h"

// Failures of a custom uploader's host or of its file, in words for the
// user. Never holds a key, token or password of the uploader: replies are
// quoted with the uploader's secrets cut out.
class CustomUploaderError : public ClientError {
public:
    enum class Kind {
        // The host answered outside 200..299.
        HttpStatus,
        // A 2xx reply without a usable link.
        NoLink,
        // The request could not be made from the uploader's fields.
        Unusable,
    };

    static CustomUploaderError httpStatus(int status, QString excerpt);
    static CustomUploaderError noLink(QString reason, QString excerpt);
    static CustomUploaderError unusable(QString reason);

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_status; }
    // A short, single-line piece of the reply, or the host's error message.
    const QString& excerpt() const { return m_excerpt; }
    QString description() const override;

private:
    CustomUploaderError(Kind kind, int status, QString reason, QString excerpt);
    Kind m_kind;
    int m_status;
    QString m_reason;
    QString m_excerpt;
};
