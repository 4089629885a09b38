#pragma once

#include "QuonkKit/HttpRequest.h"
#include "QuonkKit/UploaderQuestion.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// One piece of a custom uploader's field: text as written, or a placeholder
// ("{json:files[0].url}", or the older "$json:files[0].url$") whose arguments
// are pieces again.
struct SyntaxPiece {
    // Literal text when `name` is empty.
    QString text;
    // The placeholder's name in lower case.
    QString name;
    QList<QList<SyntaxPiece>> arguments;
};
using SyntaxPieces = QList<SyntaxPiece>;

// What the placeholders of a field are filled from.
struct SyntaxContext {
    // How a placeholder's value is written into the field's text.
    enum class Escape { None, Url, Json, Xml };

    QString fileName;
    // The text to upload, or the link to shorten.
    QString input;
    // Answers to the uploader's questions by UploaderQuestion::key().
    QHash<QString, QString> answers;
    // The host's reply, for the placeholders that read it.
    const HttpResponse* response = nullptr;
    QStringList regexList;
    Escape escape = Escape::None;
};

namespace UploaderSyntax {

// The pieces of a field, or why they cannot be read (an unclosed or unknown
// placeholder, a wrong number of arguments). A brace or dollar sign that does
// not start a known placeholder is text, so JSON bodies need no escaping;
// a backslash makes the next brace, bar or dollar sign text.
std::variant<SyntaxPieces, QString> parse(const QString& text);

// Whether any placeholder in the pieces (nested ones too) is one of `names`.
bool uses(const SyntaxPieces& pieces, const QStringList& names);

// The placeholders that read the host's reply.
const QStringList& replyNames();

// The questions the pieces ask ({prompt:…} and {select:…}), in order.
QList<UploaderQuestion> questions(const SyntaxPieces& pieces);

// The field's text, or absent with the reason in `failure` (a reply without
// that JSON path, a regular expression that does not match, an unanswered
// question).
std::optional<QString> evaluate(const SyntaxPieces& pieces, const SyntaxContext& context,
                                QString* failure);

} // namespace UploaderSyntax
