#pragma once

#include <QString>

// Where screenshots wait between the tool and the upload.
namespace CaptureFiles {

// A directory only this user can enter, made once per run and removed at exit;
// empty when it cannot be made.
QString privateDirectory();
// "quonk-" + a new upper-case UUID + ".png" in that directory; creates nothing.
// Empty without the directory.
QString temporaryFile();

} // namespace CaptureFiles
