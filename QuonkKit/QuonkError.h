#pragma once

#include <QNetworkReply>
#include <QString>
#include <exception>

// Every failure of a service call is one of these two, thrown from the
// awaiting coroutine. Callers show or log `description()` unchanged.
class ClientError : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray whatText;
};

// Failures the client itself detects: a bad base URL, an unreadable reply or
// an HTTP status outside 200 to 299.
class QuonkError : public ClientError {
public:
    enum class Kind { InvalidServerURL, UnexpectedResponse, HttpStatus };

    static QuonkError invalidServerURL(QString baseURL);
    static QuonkError unexpectedResponse(QString replyText);
    static QuonkError httpStatus(int code);

    Kind kind() const { return m_kind; }
    // The base URL or the reply text, by kind.
    const QString& text() const { return m_text; }
    int statusCode() const { return m_status; }
    QString description() const override;

private:
    QuonkError(Kind kind, QString text, int status);
    Kind m_kind;
    QString m_text;
    int m_status;
};

// A failure of the transport (no connection, time-out, cancellation, TLS),
// passed through with the transport's own code.
class TransportError : public ClientError {
public:
    TransportError(QNetworkReply::NetworkError code, QString message);

    QNetworkReply::NetworkError code() const { return m_code; }
    bool isCancelled() const { return m_code == QNetworkReply::OperationCanceledError; }
    QString description() const override { return m_message; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
};
