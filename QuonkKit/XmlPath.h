#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// XPath 1.0 over an XML reply, through libxml2. The reply is parsed without
// network access and without expanding external entities.
namespace XmlPath {

// Whether `expression` compiles; else the reason in `failure`.
bool isValid(const QString& expression, QString* failure);

// The string value of the expression's result; absent, with the reason in
// `failure`, when the reply is not XML or the result is an empty node set.
std::optional<QString> evaluate(const QByteArray& xml, const QString& expression, QString* failure);

} // namespace XmlPath
