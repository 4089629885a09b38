#pragma once

#include <QCoroTask>
#include <QString>

class AlertPresenter;

// Imports a custom uploader file opened with quonk, named by
// `quonk --import-uploader`, or picked in "Import Uploader…" or in the
// Destinations settings.
namespace UploaderImport {

// Whether a file is taken for a custom uploader rather than an upload.
bool isUploaderFile(const QString& path);

// Keeps the uploader, asking before it replaces one of the same name. A file
// that cannot be used is refused in an alert with the field and value at
// fault, and nothing changes. Keys in the file never reach the log.
QCoro::Task<> importFile(AlertPresenter* alerts, QString path);

} // namespace UploaderImport
