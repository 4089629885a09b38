#pragma once

#include <set>
#include <string>

// What a file's extension says about how to serve it.
namespace ContentTypes {

// The type stored with an upload and sent when its link is opened.
std::string forExtension(const std::string& extension);
// Types a browser would run or render as a page are only ever offered as downloads.
bool mustDownload(const std::string& contentType);
// The extensions accepted when the admin names none: pictures, video, audio, text and documents.
std::set<std::string> defaultAccepted();

} // namespace ContentTypes
