#include "QuonkKit/UploaderSyntax.h"

#include "QuonkKit/FormEncoding.h"
#include "QuonkKit/JsonPath.h"
#include "QuonkKit/XmlPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace UploaderSyntax {
namespace {

// How many arguments a placeholder takes; "whole" ones take the rest of the
// placeholder as one argument, bars included (XPath unions, Basic credentials).
struct Spec {
    int least = 0;
    int most = 0;
    bool whole = false;
};

const QHash<QString, Spec>& specs() {
    static const QHash<QString, Spec> table{
        {QStringLiteral("json"), {1, 1, true}},         {QStringLiteral("xml"), {1, 1, true}},
        {QStringLiteral("header"), {1, 1, true}},       {QStringLiteral("base64"), {1, 1, true}},
        {QStringLiteral("regex"), {1, 2, false}},       {QStringLiteral("response"), {0, 0, false}},
        {QStringLiteral("responseurl"), {0, 0, false}}, {QStringLiteral("filename"), {0, 0, false}},
        {QStringLiteral("input"), {0, 0, false}},       {QStringLiteral("random"), {1, 99, false}},
        {QStringLiteral("select"), {1, 99, false}},     {QStringLiteral("prompt"), {0, 2, false}},
    };
    return table;
}

bool isNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

void appendText(SyntaxPieces& pieces, const QString& text) {
    if (!pieces.isEmpty() && pieces.last().name.isEmpty()) {
        pieces.last().text += text;
    } else {
        pieces.append(SyntaxPiece{text, {}, {}});
    }
}

QString written(const QString& name, bool older) {
    return older ? u'$' + name + u'$' : u'{' + name + u'}';
}

class Parser {
public:
    explicit Parser(const QString& text) : s(text) {}

    // Pieces up to the end or, inside arguments, up to a bar or closing brace.
    SyntaxPieces pieces(bool inArguments) {
        SyntaxPieces out;
        while (pos < s.size() && error.isEmpty()) {
            const QChar c = s[pos];
            if (inArguments && (c == u'|' || c == u'}')) {
                break;
            }
            if (c == u'\\' && pos + 1 < s.size() && QStringLiteral("{}|$").contains(s[pos + 1])) {
                appendText(out, s[pos + 1]);
                pos += 2;
                continue;
            }
            if (c == u'{' || c == u'$') {
                if (auto piece = placeholder(c == u'$')) {
                    out.append(std::move(*piece));
                    continue;
                }
                if (!error.isEmpty()) {
                    break;
                }
            }
            appendText(out, c);
            ++pos;
        }
        return out;
    }

    const QString& s;
    qsizetype pos = 0;
    QString error;

private:
    // A placeholder starting at `pos`, or absent (with `pos` unmoved) when
    // the brace or dollar sign is only text.
    std::optional<SyntaxPiece> placeholder(bool older) {
        qsizetype end = pos + 1;
        while (end < s.size() && isNameCharacter(s[end])) {
            ++end;
        }
        const QString name = s.mid(pos + 1, end - pos - 1).toLower();
        const QChar close = older ? u'$' : u'}';
        if (end == s.size() || (s[end] != u':' && s[end] != close) || !specs().contains(name)) {
            return std::nullopt;
        }
        const Spec spec = specs().value(name);
        SyntaxPiece piece{{}, name, {}};
        const bool hasArguments = s[end] == u':';
        pos = end + 1;
        if (hasArguments && older) {
            const qsizetype closing = s.indexOf(u'$', pos);
            if (closing < 0) {
                error = QStringLiteral("“$%1:” is not closed with “$”").arg(name);
                return std::nullopt;
            }
            const QString raw = s.mid(pos, closing - pos);
            pos = closing + 1;
            QStringList parts = spec.whole ? QStringList{raw} : raw.split(u'|');
            // The older syntax wrote a regular expression's group after a comma.
            if (name == u"regex" && parts.size() == 1) {
                parts = raw.split(u',');
            }
            for (const QString& part : parts) {
                piece.arguments.append(SyntaxPieces{SyntaxPiece{part, {}, {}}});
            }
        } else if (hasArguments) {
            for (;;) {
                piece.arguments.append(pieces(true));
                if (!error.isEmpty()) {
                    return std::nullopt;
                }
                if (pos == s.size()) {
                    error = QStringLiteral("“{%1:” is not closed with “}”").arg(name);
                    return std::nullopt;
                }
                if (s[pos++] == u'}') {
                    break;
                }
            }
            if (spec.whole) {
                SyntaxPieces joined;
                for (qsizetype i = 0; i < piece.arguments.size(); ++i) {
                    if (i > 0) {
                        appendText(joined, QStringLiteral("|"));
                    }
                    for (const SyntaxPiece& part : piece.arguments[i]) {
                        if (part.name.isEmpty()) {
                            appendText(joined, part.text);
                        } else {
                            joined.append(part);
                        }
                    }
                }
                piece.arguments = {joined};
            }
        }
        const int count = int(piece.arguments.size());
        if (count < spec.least || count > spec.most) {
            error = spec.most == 0
                        ? QStringLiteral("“%1” takes no argument").arg(written(name, older))
                        : QStringLiteral("“%1” needs %2 argument%3")
                              .arg(written(name, older),
                                   spec.least == spec.most
                                       ? QString::number(spec.least)
                                       : QStringLiteral("%1 to %2").arg(spec.least).arg(spec.most),
                                   spec.most == 1 ? QString() : QStringLiteral("s"));
            return std::nullopt;
        }
        return piece;
    }
};

QString literal(const SyntaxPieces& pieces) {
    QString out;
    for (const SyntaxPiece& piece : pieces) {
        out += piece.text;
    }
    return out;
}

QString escaped(const QString& value, SyntaxContext::Escape escape) {
    switch (escape) {
    case SyntaxContext::Escape::None:
        return value;
    case SyntaxContext::Escape::Url:
        return FormEncoding::escape(value);
    case SyntaxContext::Escape::Json: {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // ["…"]: the string's escaped text without its quotes.
        return QString::fromUtf8(array.mid(2, array.size() - 4));
    }
    case SyntaxContext::Escape::Xml:
        return value.toHtmlEscaped();
    }
    return value;
}

std::optional<QString> valueOf(const SyntaxPiece& piece, const SyntaxContext& context,
                               QString* failure);

std::optional<QStringList> argumentsOf(const SyntaxPiece& piece, const SyntaxContext& context,
                                       QString* failure) {
    SyntaxContext plain = context;
    plain.escape = SyntaxContext::Escape::None;
    QStringList out;
    for (const SyntaxPieces& argument : piece.arguments) {
        auto value = evaluate(argument, plain, failure);
        if (!value) {
            return std::nullopt;
        }
        out.append(*value);
    }
    return out;
}

std::optional<QString> regexValue(const QStringList& arguments, const SyntaxContext& context,
                                  QString* failure) {
    bool ok = false;
    const int index = arguments[0].trimmed().toInt(&ok);
    if (!ok || index < 1 || index > context.regexList.size()) {
        *failure = QStringLiteral("“{regex:%1}” names no entry of RegexList").arg(arguments[0]);
        return std::nullopt;
    }
    const QRegularExpression expression(context.regexList[index - 1]);
    const auto match = expression.match(QString::fromUtf8(context.response->body));
    if (!match.hasMatch()) {
        *failure = QStringLiteral("RegexList entry %1 does not match the reply").arg(index);
        return std::nullopt;
    }
    if (arguments.size() < 2) {
        return match.captured(0);
    }
    const QString group = arguments[1].trimmed();
    const int number = group.toInt(&ok);
    const QString value = ok ? match.captured(number) : match.captured(group);
    if ((ok ? match.capturedStart(number) : match.capturedStart(group)) < 0) {
        *failure = QStringLiteral("RegexList entry %1 has no group “%2” in its match")
                       .arg(index)
                       .arg(group);
        return std::nullopt;
    }
    return value;
}

std::optional<QString> valueOf(const SyntaxPiece& piece, const SyntaxContext& context,
                               QString* failure) {
    const QString& name = piece.name;
    if (replyNames().contains(name) && !context.response) {
        *failure = QStringLiteral("“{%1}” reads the reply, which is not there yet").arg(name);
        return std::nullopt;
    }
    if (name == u"prompt" || name == u"select") {
        const QString key = questions({piece}).constFirst().key();
        if (!context.answers.contains(key)) {
            *failure = QStringLiteral("“{%1}” was not answered").arg(name);
            return std::nullopt;
        }
        return context.answers.value(key);
    }
    const auto arguments = argumentsOf(piece, context, failure);
    if (!arguments) {
        return std::nullopt;
    }
    if (name == u"filename") {
        return context.fileName;
    }
    if (name == u"input") {
        return context.input;
    }
    if (name == u"random") {
        return arguments->at(int(QRandomGenerator::global()->bounded(arguments->size())));
    }
    if (name == u"base64") {
        return QString::fromLatin1(arguments->at(0).toUtf8().toBase64());
    }
    const HttpResponse& response = *context.response;
    if (name == u"response") {
        return QString::fromUtf8(response.body);
    }
    if (name == u"responseurl") {
        return response.url.toString(QUrl::FullyEncoded);
    }
    if (name == u"header") {
        const QByteArray field = arguments->at(0).trimmed().toUtf8();
        for (const auto& [header, value] : response.headers) {
            if (header.compare(field, Qt::CaseInsensitive) == 0) {
                return QString::fromUtf8(value);
            }
        }
        *failure = QStringLiteral("the reply has no header “%1”").arg(arguments->at(0));
        return std::nullopt;
    }
    if (name == u"json") {
        return JsonPath::lookup(response.body, arguments->at(0), failure);
    }
    if (name == u"xml") {
        return XmlPath::evaluate(response.body, arguments->at(0), failure);
    }
    return regexValue(*arguments, context, failure);
}

void collectQuestions(const SyntaxPieces& pieces, QList<UploaderQuestion>& out) {
    for (const SyntaxPiece& piece : pieces) {
        if (piece.name == u"prompt") {
            UploaderQuestion question;
            question.title = piece.arguments.isEmpty() ? QString() : literal(piece.arguments[0]);
            question.defaultText =
                piece.arguments.size() < 2 ? QString() : literal(piece.arguments[1]);
            out.append(question);
        } else if (piece.name == u"select") {
            UploaderQuestion question;
            question.kind = UploaderQuestion::Kind::Select;
            for (const SyntaxPieces& option : piece.arguments) {
                question.options.append(literal(option));
            }
            out.append(question);
        } else {
            for (const SyntaxPieces& argument : piece.arguments) {
                collectQuestions(argument, out);
            }
        }
    }
}

} // namespace

std::variant<SyntaxPieces, QString> parse(const QString& text) {
    Parser parser(text);
    SyntaxPieces pieces = parser.pieces(false);
    if (!parser.error.isEmpty()) {
        return parser.error;
    }
    return pieces;
}

bool uses(const SyntaxPieces& pieces, const QStringList& names) {
    for (const SyntaxPiece& piece : pieces) {
        if (names.contains(piece.name)) {
            return true;
        }
        for (const SyntaxPieces& argument : piece.arguments) {
            if (uses(argument, names)) {
                return true;
            }
        }
    }
    return false;
}

const QStringList& replyNames() {
    static const QStringList names{QStringLiteral("json"),        QStringLiteral("xml"),
                                   QStringLiteral("regex"),       QStringLiteral("response"),
                                   QStringLiteral("responseurl"), QStringLiteral("header")};
    return names;
}

QList<UploaderQuestion> questions(const SyntaxPieces& pieces) {
    QList<UploaderQuestion> out;
    collectQuestions(pieces, out);
    return out;
}

std::optional<QString> evaluate(const SyntaxPieces& pieces, const SyntaxContext& context,
                                QString* failure) {
    QString out;
    for (const SyntaxPiece& piece : pieces) {
        if (piece.name.isEmpty()) {
            out += piece.text;
            continue;
        }
        const auto value = valueOf(piece, context, failure);
        if (!value) {
            return std::nullopt;
        }
        out += escaped(*value, context.escape);
    }
    return out;
}

} // namespace UploaderSyntax
