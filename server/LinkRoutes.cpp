#include "LinkRoutes.h"

#include "ByteRange.h"
#include "ContentTypes.h"
#include "Router.h"
#include "Services.h"

#include <QUrl>

namespace {

// The body of an answer to HEAD, which is never sent.
class NothingRead : public ObjectStore::Reader {
public:
    ssize_t read(char*, size_t) override { return -1; }
};

// The object, or the one range of it the request asks for, always within the object. A local
// file is sent from the page cache; anything else is read from the store as it is sent, the
// range passed on. `knownSize` saves asking the store.
bool sendObject(const HttpRequest& req, HttpResponse& res, ObjectStore& store,
                const std::string& name, const std::string& contentType,
                std::optional<uint64_t> knownSize = std::nullopt) {
    auto file = store.openFile(name);
    const auto found = file        ? std::optional(file->size())
                       : knownSize ? knownSize
                                   : store.size(name);
    if (!found)
        return false;
    const uint64_t size = *found;
    // No validators are sent, so a conditional range can never match: the whole file.
    const ByteRange range = req.hasHeader("If-Range")
                                ? ByteRange{ByteRange::Kind::Whole, 0, size}
                                : ByteRange::choose(req.header("Range"), size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.setHeader("Accept-Ranges", "bytes");
        res.setHeader("Content-Range", "bytes */" + std::to_string(size));
        return true;
    }
    if (file) {
        res.file = HttpResponse::FileBody{std::move(*file), range.offset, range.length};
    } else if (req.method == "HEAD") {
        // Only the length goes out: nothing is fetched from the store.
        res.stream = HttpResponse::StreamBody{std::make_unique<NothingRead>(), range.length};
    } else {
        auto reader = store.read(name, range.offset, range.length);
        if (!reader && range.length > 0)
            return false;
        res.stream = HttpResponse::StreamBody{std::move(reader), range.length};
    }
    res.setHeader("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Part) {
        res.status = 206;
        res.setHeader("Content-Range", "bytes " + std::to_string(range.offset) + '-' +
                                           std::to_string(range.offset + range.length - 1) + '/' +
                                           std::to_string(size));
    }
    res.setHeader("Content-Type", contentType);
    return true;
}

std::string attachment(const std::string& fileName) {
    // RFC 6266 with an RFC 5987 name, so no quoting rules of the plain form apply.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(fileName));
    return "attachment; filename*=UTF-8''" + encoded.toStdString();
}

} // namespace

namespace LinkRoutes {

void install(Router& router, Services& services) {
    router.getMatching("/dl/(quonk-mac\\.txt|quonk-mac\\.zip|quonk-mac\\.zip\\.sig)",
                       [&services](const HttpRequest& req, HttpResponse& res) {
                           const std::string& name = req.matches[1];
                           const char* type = name.ends_with(".txt")   ? "text/plain; charset=utf-8"
                                              : name.ends_with(".zip") ? "application/zip"
                                                                       : "application/octet-stream";
                           res.setHeader("Cache-Control", "no-cache");
                           res.setHeader("X-Content-Type-Options", "nosniff");
                           if (!sendObject(req, res, *services.storage.release, name, type))
                               res.status = 404;
                       });

    router.getMatching(
        "/([A-Za-z0-9_-]{8,64})", [&services](const HttpRequest& req, HttpResponse& res) {
            const auto upload = services.uploads.byCode(req.matches[1]);
            if (!upload || !sendObject(req, res, services.files, upload->code, upload->contentType,
                                       static_cast<uint64_t>(upload->size))) {
                res.status = 404;
                return;
            }
            if (req.method != "HEAD")
                services.uploads.countView(upload->id);
            res.setHeader("X-Content-Type-Options", "nosniff");
            // A document opened from a link runs no script and reaches nothing
            // of this site.
            res.setHeader("Content-Security-Policy", "sandbox");
            if (ContentTypes::mustDownload(upload->contentType))
                res.setHeader("Content-Disposition", attachment(upload->fileName));
        });
}

} // namespace LinkRoutes
