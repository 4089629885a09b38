#pragma once

#include "QuonkKit/FormEncoding.h"
#include "QuonkKit/UploaderQuestion.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

// A destination described by a custom uploader file (.sxcu, JSON): where and
// how to send an upload and where the link is in the host's reply. Fields
// that hold placeholders keep them as written; UploaderSyntax reads them.
struct CustomUploader {
    // What the destination takes; one may be current for each.
    enum class Kind { Image, File, Text, Url };
    enum class Body { None, MultipartFormData, FormURLEncoded, Json, Xml, Binary };

    QString version;
    QString name;
    // From DestinationType; empty for "None".
    QList<Kind> kinds;
    QByteArray method = "POST";
    QString requestURL;
    FormFields parameters;
    FormFields headers;
    Body body = Body::None;
    FormFields arguments;
    QString fileFormName;
    // The JSON or XML body.
    QString data;
    QString url;
    QString thumbnailURL;
    QString deletionURL;
    QString errorMessage;
    QStringList regexList;

    // The uploader of a file, or why it cannot be used, naming the field and
    // its value. A UTF-8 byte order mark is skipped; a missing Name is the
    // request address's host; older files' RequestType stands for
    // RequestMethod, and without Body their fields say which body they meant.
    static std::variant<CustomUploader, QString> parse(const QByteArray& file);

    // The questions asked before each upload, each once, in field order.
    QList<UploaderQuestion> questions() const;

    // The name quonk's own service goes by; no custom uploader may take it.
    static QString serviceName() { return QStringLiteral("quonk"); }
    // "image", "file", "text", "url".
    static QString kindName(Kind kind);
    static std::optional<Kind> kindNamed(const QString& name);
};
