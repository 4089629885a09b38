#include "QuonkKit/JsonPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <variant>

namespace JsonPath {
namespace {

using Step = std::variant<QString, qsizetype>;

// The steps of a path, or absent with the reason.
std::optional<QList<Step>> stepsOf(const QString& path, QString* failure) {
    QList<Step> steps;
    qsizetype i = 0;
    if (path.startsWith(u'$')) {
        i = 1;
    }
    const auto fail = [&](const QString& why) {
        *failure = QStringLiteral("“%1” is not a JSON path: %2").arg(path, why);
        return std::nullopt;
    };
    while (i < path.size()) {
        const QChar c = path[i];
        if (c == u'.') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = path.indexOf(u']', i);
            if (close < 0) {
                return fail(QStringLiteral("“[” is not closed"));
            }
            const QString inside = path.mid(i + 1, close - i - 1).trimmed();
            if (inside.size() >= 2 && (inside.front() == u'\'' || inside.front() == u'"') &&
                inside.back() == inside.front()) {
                steps.append(inside.mid(1, inside.size() - 2));
            } else {
                bool ok = false;
                const qsizetype index = inside.toLongLong(&ok);
                if (!ok || index < 0) {
                    return fail(
                        QStringLiteral("“[%1]” is neither an index nor a quoted name").arg(inside));
                }
                steps.append(index);
            }
            i = close + 1;
            continue;
        }
        qsizetype end = i;
        while (end < path.size() && path[end] != u'.' && path[end] != u'[') {
            ++end;
        }
        steps.append(path.mid(i, end - i));
        i = end;
    }
    if (steps.isEmpty()) {
        return fail(QStringLiteral("it names nothing"));
    }
    return steps;
}

QString textOf(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

} // namespace

bool isValid(const QString& path, QString* failure) {
    return stepsOf(path, failure).has_value();
}

std::optional<QString> lookup(const QByteArray& json, const QString& path, QString* failure) {
    const auto steps = stepsOf(path, failure);
    if (!steps) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (document.isNull()) {
        *failure = QStringLiteral("the reply is not JSON (%1)").arg(error.errorString());
        return std::nullopt;
    }
    QJsonValue value =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    for (const Step& step : *steps) {
        if (const auto* name = std::get_if<QString>(&step)) {
            value = value.isObject() ? value.toObject().value(*name) : QJsonValue::Undefined;
        } else {
            const qsizetype index = std::get<qsizetype>(step);
            value = value.isArray() && index < value.toArray().size() ? value.toArray().at(index)
                                                                      : QJsonValue::Undefined;
        }
        if (value.isUndefined() || value.isNull()) {
            *failure = QStringLiteral("the reply has nothing at “%1”").arg(path);
            return std::nullopt;
        }
    }
    return textOf(value);
}

} // namespace JsonPath
