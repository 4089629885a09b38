#pragma once

#include "quonk/platform/Screenshot.h"

#include <QCoroTask>

// The annotation editor between a capture and its upload.
namespace Actions {

// Opens the editor on the picture; Enter puts the result in the upload queue
// as a screenshot (the same format choice and names as an unedited one).
QCoro::Task<> edit(Screenshot picture);
// Keeps the capture for "Edit Last Capture", for a while.
void rememberCapture(const Screenshot& picture);
void editLastCapture();
// Fetches the picture behind a recent upload's link and opens the editor on
// it; Enter uploads the edited picture as a new upload.
QCoro::Task<> editUpload(QString link);

} // namespace Actions
