#include "Http.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

QByteArray HttpResult::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Http::Http(QString base) : m_base(std::move(base)) {
    m_network.setCookieJar(new QNetworkCookieJar(&m_network));
}

QByteArray Http::md5(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

HttpResult Http::send(const QString& path, const QByteArray* body, const QByteArray& contentType) {
    QNetworkRequest request{QUrl(m_base + path)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = body ? m_network.post(request, *body) : m_network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        result.headers.append({pair.first, pair.second});
    reply->deleteLater();
    return result;
}

HttpResult Http::get(const QString& path) {
    return send(path, nullptr, {});
}

QByteArray Http::form(const Fields& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

HttpResult Http::post(const QString& path, const Fields& fields) {
    const QByteArray body = form(fields);
    return send(path, &body, "application/x-www-form-urlencoded");
}

HttpResult Http::postFrom(const QString& source, const QString& path, const Fields& fields,
                          const QList<QByteArray>& headers) {
    const QUrl base(m_base);
    const QByteArray body = form(fields);
    QByteArray request = "POST " + path.toUtf8() +
                         " HTTP/1.1\r\nHost: " + base.authority().toUtf8() +
                         "\r\nConnection: close\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray& header : headers)
        request += header + "\r\n";
    request += "\r\n" + body;
    QTcpSocket socket;
    HttpResult result;
    if (!socket.bind(QHostAddress(source)))
        return result;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    if (!socket.waitForConnected(3000))
        return result;
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || end < 0)
        return result;
    const QList<QByteArray> lines = answer.left(end).split('\n');
    result.status = lines.first().mid(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            result.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
    }
    result.body = answer.mid(end + 4);
    const QByteArray length = result.header("Content-Length");
    if (!length.isEmpty())
        result.body.truncate(length.toLongLong());
    return result;
}

HttpResult Http::upload(const UploadParts& parts) {
    const QByteArray boundary =
        "----quonk" + QUuid::createUuid().toByteArray(QUuid::Id128).toUpper();
    QByteArray body;
    const auto field = [&](const QByteArray& name, const QByteArray& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\n\r\n" + value + "\r\n";
    };
    field("k", parts.key.toUtf8());
    if (parts.withChecksum)
        field("c", parts.checksum.isEmpty() ? md5(parts.data) : parts.checksum.toUtf8());
    field("z", "vuxe");
    if (parts.withFile) {
        QByteArray name = parts.fileName.toUtf8();
        name.replace("\n", "").replace("\r", "").replace("\"", "%22");
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" +
                name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + parts.data;
    }
    body += "\r\n--" + boundary + "--\r\n";
    return send("/api/up", &body, "multipart/form-data; boundary=" + boundary);
}

QByteArray Http::raw(const QByteArray& request, int waitMs) {
    const QUrl base(m_base);
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer;
}

QList<QNetworkCookie> Http::cookies() const {
    return m_network.cookieJar()->cookiesForUrl(QUrl(m_base));
}

void Http::setCookies(const QList<QNetworkCookie>& cookies) {
    for (const QNetworkCookie& cookie : cookies)
        m_network.cookieJar()->insertCookie(cookie);
}
