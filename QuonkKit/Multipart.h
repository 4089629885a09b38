#pragma once

#include "QuonkKit/FormEncoding.h"

#include <QByteArray>

namespace Multipart {

// The complete multipart/form-data body: the text fields in order, then one
// file part with content type application/octet-stream, then the closing
// boundary. The file bytes are copied once.
QByteArray body(const QString& boundary, const FormFields& fields, const QString& fileField,
                const QString& fileName, const QByteArray& fileData);

// The body in three pieces, so that the file bytes can come from elsewhere:
// everything before the file bytes, and everything after them.
QByteArray head(const QString& boundary, const FormFields& fields, const QString& fileField,
                const QString& fileName,
                const QByteArray& contentType = "application/octet-stream");
QByteArray tail(const QString& boundary);

// A complete body of text fields only.
QByteArray fieldsOnly(const QString& boundary, const FormFields& fields);

// A file name made safe for the quoted filename parameter: line breaks
// dropped, double quotes written as %22, everything else kept.
QString quoted(const QString& fileName);

// "----quonk" and a fresh random UUID as 32 uppercase hex digits.
QString makeBoundary();

} // namespace Multipart
