#pragma once

#include <string>
#include <string_view>

// The file name a client sent, made safe to store and to list: only the last path component,
// no control characters (a line break would split a history line), valid UTF-8, at most 255
// bytes. Never used as a path: files on disk are named by their link code.
namespace UploadName {

std::string clean(std::string_view sent);
// Lower-case extension without the dot, empty when there is none.
std::string extension(std::string_view name);

} // namespace UploadName
