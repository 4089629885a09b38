#pragma once

#include <QString>

// What a failed libav call means to the user: "The disk is full" for a
// full disk or a file-size limit, else FFmpeg's own text.
QString avError(int code);
