#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Paths into a JSON reply as custom uploaders write them: names joined by
// dots, array indexes and quoted names in brackets ("files[0].url",
// "data['direct link']", "[0].src"), with an optional leading "$.".
namespace JsonPath {

// Whether `path` can be read as a path; else the reason in `failure`.
bool isValid(const QString& path, QString* failure);

// The value at `path`: strings as they are, numbers and booleans as JSON
// writes them, objects and arrays as compact JSON. Absent, with the reason in
// `failure`, when the reply is not JSON or has nothing (or null) there.
std::optional<QString> lookup(const QByteArray& json, const QString& path, QString* failure);

} // namespace JsonPath
