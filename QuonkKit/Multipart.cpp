#include "QuonkKit/Multipart.h"

#include <QUuid>

namespace Multipart {

QByteArray body(const QString& boundary, const FormFields& fields, const QString& fileField,
                const QString& fileName, const QByteArray& fileData) {
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    QByteArray head;
    for (const auto& [name, value] : fields) {
        head += dashBoundary + "\r\n";
        head += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        head += value.toUtf8() + "\r\n";
    }
    head += dashBoundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"" + fileField.toUtf8() + "\"; filename=\"" +
            quoted(fileName).toUtf8() + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n" + dashBoundary + "--\r\n";

    QByteArray out;
    out.reserve(head.size() + fileData.size() + tail.size());
    out += head;
    out += fileData;
    out += tail;
    return out;
}

QString quoted(const QString& fileName) {
    QString out;
    out.reserve(fileName.size());
    for (const QChar c : fileName) {
        if (c == u'\n' || c == u'\r') {
            continue;
        }
        if (c == u'"') {
            out += QStringLiteral("%22");
        } else {
            out += c;
        }
    }
    return out;
}

QString makeBoundary() {
    return QStringLiteral("----quonk") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

} // namespace Multipart
