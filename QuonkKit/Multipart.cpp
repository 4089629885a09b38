#include "QuonkKit/Multipart.h"

#include <QUuid>

namespace Multipart {
namespace {

QByteArray textParts(const QByteArray& dashBoundary, const FormFields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        out += dashBoundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        out += value.toUtf8() + "\r\n";
    }
    return out;
}

} // namespace

QByteArray body(const QString& boundary, const FormFields& fields, const QString& fileField,
                const QString& fileName, const QByteArray& fileData) {
    const QByteArray before = head(boundary, fields, fileField, fileName);
    const QByteArray after = tail(boundary);
    QByteArray out;
    out.reserve(before.size() + fileData.size() + after.size());
    out += before;
    out += fileData;
    out += after;
    return out;
}

QByteArray head(const QString& boundary, const FormFields& fields, const QString& fileField,
                const QString& fileName, const QByteArray& contentType) {
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    QByteArray out = textParts(dashBoundary, fields);
    out += dashBoundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + fileField.toUtf8() + "\"; filename=\"" +
           quoted(fileName).toUtf8() + "\"\r\n";
    out += "Content-Type: " + contentType + "\r\n\r\n";
    return out;
}

QByteArray tail(const QString& boundary) {
    return "\r\n--" + boundary.toUtf8() + "--\r\n";
}

QByteArray fieldsOnly(const QString& boundary, const FormFields& fields) {
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    return textParts(dashBoundary, fields) + dashBoundary + "--\r\n";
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
