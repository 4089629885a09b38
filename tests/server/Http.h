#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QPair>
#include <QString>

// Blocking HTTP for tests: each call waits for its reply in a local event loop.
// Cookies persist between calls, redirects are not followed.
struct HttpResult {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
};

using Fields = QList<QPair<QString, QString>>;

struct UploadParts {
    QString key;
    QByteArray data;
    QString fileName = QStringLiteral("shot.png");
    QString checksum; // empty: the MD5 of data
    bool withChecksum = true;
    bool withFile = true;
};

class Http {
public:
    explicit Http(QString base);

    HttpResult get(const QString& path);
    HttpResult post(const QString& path, const Fields& fields);
    // The "up" body byte for byte as the client builds it.
    HttpResult upload(const UploadParts& parts);
    // Sends `request` on a fresh socket and returns what came back before the server closed the
    // connection or `waitMs` passed.
    QByteArray raw(const QByteArray& request, int waitMs = 3000);
    // A form POST on a socket bound to `source` (another loopback address such as 127.0.0.2),
    // so that the server sees a different client; `headers` are added as they are.
    HttpResult postFrom(const QString& source, const QString& path, const Fields& fields,
                        const QList<QByteArray>& headers = {});

    // The cookies held for the server, e.g. to hand a browser's session to another instance.
    QList<QNetworkCookie> cookies() const;
    void setCookies(const QList<QNetworkCookie>& cookies);

    static QByteArray md5(const QByteArray& data);
    static QByteArray form(const Fields& fields);

private:
    HttpResult send(const QString& path, const QByteArray* body, const QByteArray& contentType);

    QString m_base;
    QNetworkAccessManager m_network;
};
