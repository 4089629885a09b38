#include "QuonkKit/CustomUploader.h"

#include "QuonkKit/JsonPath.h"
#include "QuonkKit/UploaderSyntax.h"
#include "QuonkKit/XmlPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

using Kind = CustomUploader::Kind;
using Body = CustomUploader::Body;

const QList<QPair<QString, Body>> bodies{
    {QStringLiteral("None"), Body::None},
    {QStringLiteral("MultipartFormData"), Body::MultipartFormData},
    {QStringLiteral("FormURLEncoded"), Body::FormURLEncoded},
    {QStringLiteral("JSON"), Body::Json},
    {QStringLiteral("XML"), Body::Xml},
    {QStringLiteral("Binary"), Body::Binary},
};

const QList<QPair<QString, std::optional<Kind>>> destinationTypes{
    {QStringLiteral("ImageUploader"), Kind::Image},
    {QStringLiteral("FileUploader"), Kind::File},
    {QStringLiteral("TextUploader"), Kind::Text},
    {QStringLiteral("URLShortener"), Kind::Url},
    // Sharing a link elsewhere is no destination here.
    {QStringLiteral("URLSharingService"), std::nullopt},
    {QStringLiteral("None"), std::nullopt},
};

const QByteArrayList methods{"POST", "PUT", "PATCH", "GET", "DELETE"};

// Thrown inside parse() with the reason; never leaves it.
struct Refusal {
    QString reason;
};

[[noreturn]] void refuse(const QString& field, const QString& value, const QString& why) {
    throw Refusal{QStringLiteral("%1: “%2” %3").arg(field, value, why)};
}

QString stringField(const QJsonObject& object, const QString& field) {
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isString()) {
        refuse(field,
               QString::fromUtf8(
                   QJsonDocument(QJsonObject{{field, value}}).toJson(QJsonDocument::Compact)),
               QStringLiteral("is not text"));
    }
    return value.toString();
}

// A name → text object; numbers and booleans are taken as their text, null
// as empty (older files list the file's own field with null).
FormFields fieldsOf(const QJsonObject& object, const QString& field) {
    const QJsonValue value = object.value(field);
    FormFields out;
    if (value.isUndefined() || value.isNull()) {
        return out;
    }
    if (!value.isObject()) {
        refuse(field, value.toVariant().toString(),
               QStringLiteral("is not a list of names and values"));
    }
    const QJsonObject fields = value.toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QJsonValue item = it.value();
        QString text;
        if (item.isString()) {
            text = item.toString();
        } else if (item.isDouble() || item.isBool()) {
            text = item.toVariant().toString();
        } else if (!item.isNull()) {
            refuse(field + u'.' + it.key(),
                   QString::fromUtf8(
                       QJsonDocument(QJsonObject{{it.key(), item}}).toJson(QJsonDocument::Compact)),
                   QStringLiteral("is not text"));
        }
        out.append({it.key(), text});
    }
    return out;
}

const QString hidden = QStringLiteral("…");

// An address as a refusal may quote it: keys often ride in the query.
QString withoutQuery(const QString& address) {
    const qsizetype query = address.indexOf(u'?');
    return query < 0 ? address : address.left(query) + QStringLiteral("?…");
}

bool isToken(const QString& name) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(name).hasMatch();
}

// Checks a field's placeholders: readable, allowed where they are (no reply
// before the request), with valid paths and RegexList entries.
// `shown` is the value as a refusal may quote it: header, parameter and
// argument values often are keys, so they are never quoted.
SyntaxPieces checkedSyntax(const QString& field, const QString& text, const QString& shown,
                           bool replyAllowed, const QStringList& regexList) {
    auto parsed = UploaderSyntax::parse(text);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        refuse(field, shown, QStringLiteral("cannot be read: ") + *error);
    }
    const SyntaxPieces pieces = std::get<SyntaxPieces>(std::move(parsed));
    if (!replyAllowed && UploaderSyntax::uses(pieces, UploaderSyntax::replyNames())) {
        refuse(field, shown,
               QStringLiteral("reads the reply, which is not there before the request"));
    }
    std::function<void(const SyntaxPieces&)> check = [&](const SyntaxPieces& list) {
        for (const SyntaxPiece& piece : list) {
            QString why;
            const QString argument =
                piece.arguments.isEmpty()
                    ? QString()
                    : (piece.arguments[0].size() == 1 && piece.arguments[0][0].name.isEmpty()
                           ? piece.arguments[0][0].text
                           : QString());
            if (piece.name == u"json" && !argument.isEmpty() &&
                !JsonPath::isValid(argument, &why)) {
                refuse(field, shown, QStringLiteral("has a bad path: ") + why);
            }
            if (piece.name == u"xml" && !argument.isEmpty() && !XmlPath::isValid(argument, &why)) {
                refuse(field, shown, QStringLiteral("has a bad path: ") + why);
            }
            if (piece.name == u"regex" && !argument.isEmpty()) {
                bool ok = false;
                const int index = argument.trimmed().toInt(&ok);
                if (!ok || index < 1 || index > regexList.size()) {
                    refuse(field, shown,
                           QStringLiteral("uses RegexList entry %1, but RegexList has %2")
                               .arg(argument.trimmed())
                               .arg(regexList.size()));
                }
            }
            for (const SyntaxPieces& nested : piece.arguments) {
                check(nested);
            }
        }
    };
    check(pieces);
    return pieces;
}

std::optional<Body> bodyNamed(const QString& name) {
    for (const auto& [text, body] : bodies) {
        if (text.compare(name, Qt::CaseInsensitive) == 0) {
            return body;
        }
    }
    return std::nullopt;
}

QString bodyName(Body body) {
    for (const auto& [text, value] : bodies) {
        if (value == body) {
            return text;
        }
    }
    return {};
}

CustomUploader parsed(const QByteArray& file) {
    QByteArray bytes = file;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull()) {
        throw Refusal{QStringLiteral("The file is not JSON: %1 at byte %2")
                          .arg(error.errorString())
                          .arg(error.offset)};
    }
    if (!document.isObject()) {
        throw Refusal{QStringLiteral("The file is JSON, but not an object of fields")};
    }
    const QJsonObject object = document.object();
    CustomUploader u;
    u.version = stringField(object, QStringLiteral("Version"));

    const QString destinationType = stringField(object, QStringLiteral("DestinationType"));
    for (const QString& part : destinationType.split(u',', Qt::SkipEmptyParts)) {
        const QString type = part.trimmed();
        const auto known = std::find_if(destinationTypes.begin(), destinationTypes.end(),
                                        [&](const auto& entry) { return entry.first == type; });
        if (known == destinationTypes.end()) {
            refuse(QStringLiteral("DestinationType"), destinationType,
                   QStringLiteral("is not ImageUploader, TextUploader, FileUploader, "
                                  "URLShortener or None"));
        }
        if (known->second && !u.kinds.contains(*known->second)) {
            u.kinds.append(*known->second);
        }
    }

    QString method = stringField(object, QStringLiteral("RequestMethod"));
    if (method.isEmpty()) {
        method = stringField(object, QStringLiteral("RequestType"));
    }
    if (!method.isEmpty()) {
        u.method = method.trimmed().toUpper().toLatin1();
        if (!methods.contains(u.method)) {
            refuse(QStringLiteral("RequestMethod"), method,
                   QStringLiteral("is not POST, PUT, PATCH, GET or DELETE"));
        }
    }

    u.regexList = [&] {
        const QJsonValue list = object.value(QStringLiteral("RegexList"));
        QStringList out;
        if (list.isUndefined() || list.isNull()) {
            return out;
        }
        if (!list.isArray()) {
            refuse(QStringLiteral("RegexList"), list.toVariant().toString(),
                   QStringLiteral("is not a list of regular expressions"));
        }
        for (const QJsonValue& entry : list.toArray()) {
            const QRegularExpression expression(entry.toString());
            if (!entry.isString() || !expression.isValid()) {
                refuse(QStringLiteral("RegexList"), entry.toVariant().toString(),
                       QStringLiteral("is not a regular expression: ") + expression.errorString());
            }
            out.append(entry.toString());
        }
        return out;
    }();

    u.requestURL = stringField(object, QStringLiteral("RequestURL")).trimmed();
    u.parameters = fieldsOf(object, QStringLiteral("Parameters"));
    u.headers = fieldsOf(object, QStringLiteral("Headers"));
    u.arguments = fieldsOf(object, QStringLiteral("Arguments"));
    u.fileFormName = stringField(object, QStringLiteral("FileFormName"));
    u.data = stringField(object, QStringLiteral("Data"));
    u.url = stringField(object, QStringLiteral("URL"));
    u.thumbnailURL = stringField(object, QStringLiteral("ThumbnailURL"));
    u.deletionURL = stringField(object, QStringLiteral("DeletionURL"));
    u.errorMessage = stringField(object, QStringLiteral("ErrorMessage"));

    const QString body = stringField(object, QStringLiteral("Body"));
    if (!body.isEmpty()) {
        const auto kind = bodyNamed(body);
        if (!kind) {
            refuse(QStringLiteral("Body"), body,
                   QStringLiteral("is not None, MultipartFormData, FormURLEncoded, JSON, XML or "
                                  "Binary"));
        }
        u.body = *kind;
    } else if (!u.fileFormName.isEmpty()) {
        u.body = Body::MultipartFormData;
    } else if (!u.arguments.isEmpty() && u.method == "GET") {
        // Older files sent a GET's arguments in the query.
        u.parameters += u.arguments;
        u.arguments.clear();
    } else if (!u.arguments.isEmpty()) {
        u.body = Body::FormURLEncoded;
    }
    // The file's own field is written by the upload, not from the arguments.
    u.arguments.removeIf([&](const auto& field) { return field.first == u.fileFormName; });

    // The request's fields, then the reply's.
    const SyntaxPieces address = checkedSyntax(QStringLiteral("RequestURL"), u.requestURL,
                                               withoutQuery(u.requestURL), false, u.regexList);
    SyntaxContext probe;
    probe.fileName = probe.input = QStringLiteral("x");
    for (const UploaderQuestion& question : UploaderSyntax::questions(address)) {
        probe.answers.insert(question.key(), QStringLiteral("x"));
    }
    QString unused;
    const QUrl target(UploaderSyntax::evaluate(address, probe, &unused).value_or(QString()),
                      QUrl::StrictMode);
    if (u.requestURL.isEmpty() || !target.isValid() || target.host().isEmpty() ||
        (target.scheme() != u"http" && target.scheme() != u"https")) {
        refuse(QStringLiteral("RequestURL"), withoutQuery(u.requestURL),
               QStringLiteral("is not an http or https address"));
    }
    for (const auto& [list, label] : {std::pair{&u.parameters, QStringLiteral("Parameters")},
                                      std::pair{&u.headers, QStringLiteral("Headers")},
                                      std::pair{&u.arguments, QStringLiteral("Arguments")}}) {
        for (const auto& [name, value] : *list) {
            checkedSyntax(label + u'.' + name, value, hidden, false, u.regexList);
            if (list == &u.headers && !isToken(name)) {
                refuse(QStringLiteral("Headers"), name, QStringLiteral("is not a header name"));
            }
            if (list == &u.headers && (value.contains(u'\n') || value.contains(u'\r'))) {
                refuse(QStringLiteral("Headers.") + name, hidden,
                       QStringLiteral("holds a line break"));
            }
        }
    }
    checkedSyntax(QStringLiteral("Data"), u.data, hidden, false, u.regexList);
    checkedSyntax(QStringLiteral("FileFormName"), u.fileFormName, u.fileFormName, false,
                  u.regexList);
    for (const auto& [field, text] : {std::pair{QStringLiteral("URL"), u.url},
                                      std::pair{QStringLiteral("ThumbnailURL"), u.thumbnailURL},
                                      std::pair{QStringLiteral("DeletionURL"), u.deletionURL},
                                      std::pair{QStringLiteral("ErrorMessage"), u.errorMessage}}) {
        checkedSyntax(field, text, text, true, u.regexList);
    }

    const bool takesFiles = u.kinds.contains(Kind::Image) || u.kinds.contains(Kind::File);
    if (u.method == "GET" && u.body != Body::None) {
        refuse(QStringLiteral("Body"), bodyName(u.body),
               QStringLiteral("cannot be sent with RequestMethod GET"));
    }
    if (u.body == Body::MultipartFormData && u.fileFormName.isEmpty() && takesFiles) {
        refuse(QStringLiteral("FileFormName"), u.fileFormName,
               QStringLiteral("is empty, but a MultipartFormData upload of a file needs the "
                              "name of the file's field"));
    }
    if (takesFiles && u.body != Body::MultipartFormData && u.body != Body::Binary) {
        refuse(QStringLiteral("Body"), bodyName(u.body),
               QStringLiteral("cannot carry a file (DestinationType “%1”); use "
                              "MultipartFormData or Binary")
                   .arg(destinationType));
    }
    if ((u.body == Body::Json || u.body == Body::Xml) && u.data.trimmed().isEmpty()) {
        refuse(QStringLiteral("Data"), u.data,
               QStringLiteral("is empty, but Body %1 sends it").arg(bodyName(u.body)));
    }
    const bool takesText = u.kinds.contains(Kind::Text) || u.kinds.contains(Kind::Url);
    const bool sendsInput = u.body == Body::Binary ||
                            (u.body == Body::MultipartFormData && !u.fileFormName.isEmpty()) ||
                            [&] {
                                QStringList fields{u.requestURL, u.data};
                                for (const auto* list : {&u.parameters, &u.headers, &u.arguments}) {
                                    for (const auto& field : *list) {
                                        fields.append(field.second);
                                    }
                                }
                                for (const QString& field : fields) {
                                    const auto pieces = UploaderSyntax::parse(field);
                                    if (UploaderSyntax::uses(std::get<SyntaxPieces>(pieces),
                                                             {QStringLiteral("input")})) {
                                        return true;
                                    }
                                }
                                return false;
                            }();
    if (takesText && !sendsInput) {
        refuse(QStringLiteral("DestinationType"), destinationType,
               QStringLiteral("takes text or links, but no field holds {input} to send them"));
    }

    u.name = stringField(object, QStringLiteral("Name")).trimmed();
    if (u.name.isEmpty()) {
        u.name = target.host();
    }
    if (u.name.compare(CustomUploader::serviceName(), Qt::CaseInsensitive) == 0) {
        refuse(QStringLiteral("Name"), u.name,
               QStringLiteral("is the name of quonk's own service; give the uploader another"));
    }
    return u;
}

} // namespace

std::variant<CustomUploader, QString> CustomUploader::parse(const QByteArray& file) {
    try {
        return parsed(file);
    } catch (const Refusal& refusal) {
        return refusal.reason;
    }
}

QList<UploaderQuestion> CustomUploader::questions() const {
    QStringList fields{requestURL};
    for (const auto* list : {&parameters, &headers, &arguments}) {
        for (const auto& field : *list) {
            fields.append(field.second);
        }
    }
    fields.append(data);
    QList<UploaderQuestion> out;
    QStringList keys;
    for (const QString& field : fields) {
        const auto pieces = UploaderSyntax::parse(field);
        if (const auto* list = std::get_if<SyntaxPieces>(&pieces)) {
            for (const UploaderQuestion& question : UploaderSyntax::questions(*list)) {
                if (!keys.contains(question.key())) {
                    keys.append(question.key());
                    out.append(question);
                }
            }
        }
    }
    return out;
}

QString CustomUploader::kindName(Kind kind) {
    switch (kind) {
    case Kind::Image:
        return QStringLiteral("image");
    case Kind::File:
        return QStringLiteral("file");
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Url:
        return QStringLiteral("url");
    }
    return {};
}

std::optional<CustomUploader::Kind> CustomUploader::kindNamed(const QString& name) {
    for (const Kind kind : {Kind::Image, Kind::File, Kind::Text, Kind::Url}) {
        if (kindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}
