#include "ContentTypes.h"

#include <map>

namespace ContentTypes {

static const std::map<std::string, std::string>& table() {
    static const std::map<std::string, std::string> types = {
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"avif", "image/avif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"svg", "image/svg+xml"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"mkv", "video/x-matroska"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
        {"flac", "audio/flac"},
        {"txt", "text/plain; charset=utf-8"},
        {"log", "text/plain; charset=utf-8"},
        {"md", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"json", "application/json"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"7z", "application/x-7z-compressed"},
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"xhtml", "application/xhtml+xml"},
        {"xml", "application/xml"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
    };
    return types;
}

std::string forExtension(const std::string& extension) {
    const auto found = table().find(extension);
    return found == table().end() ? "application/octet-stream" : found->second;
}

bool mustDownload(const std::string& contentType) {
    for (const char* risky :
         {"text/html", "application/xhtml+xml", "image/svg+xml", "application/xml", "text/xml",
          "text/javascript", "application/javascript", "application/octet-stream"}) {
        if (contentType.starts_with(risky))
            return true;
    }
    return false;
}

std::set<std::string> defaultAccepted() {
    return {"png",  "jpg", "jpeg", "gif",  "webp", "bmp", "tif", "tiff", "heic", "heif",
            "avif", "mp4", "m4v",  "mov",  "webm", "mp3", "m4a", "ogg",  "wav",  "txt",
            "log",  "md",  "csv",  "json", "pdf",  "zip", "gz",  "tar",  "7z"};
}

} // namespace ContentTypes
