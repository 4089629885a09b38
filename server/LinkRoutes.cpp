#include "LinkRoutes.h"

#include "ContentTypes.h"
#include "MappedFile.h"
#include "Services.h"

#include <QUrl>
#include <httplib.h>

namespace {

bool sendFile(httplib::Response& res, const std::filesystem::path& path,
              const std::string& contentType) {
    auto file = MappedFile::open(path);
    if (!file)
        return false;
    const size_t size = file->bytes().size();
    res.set_content_provider(size, contentType,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(file->bytes().data() + offset, length);
                             });
    return true;
}

std::string attachment(const std::string& fileName) {
    // RFC 6266 with an RFC 5987 name, so no quoting rules of the plain form apply.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(fileName));
    return "attachment; filename*=UTF-8''" + encoded.toStdString();
}

} // namespace

namespace LinkRoutes {

void install(httplib::Server& server, Services& services) {
    server.Get("/dl/(quonk-mac\\.txt|quonk-mac\\.zip|quonk-mac\\.zip\\.sig)",
               [&services](const httplib::Request& req, httplib::Response& res) {
                   const std::string name = req.matches[1];
                   const char* type = name.ends_with(".txt")   ? "text/plain; charset=utf-8"
                                      : name.ends_with(".zip") ? "application/zip"
                                                               : "application/octet-stream";
                   res.set_header("Cache-Control", "no-cache");
                   res.set_header("X-Content-Type-Options", "nosniff");
                   if (!sendFile(res, services.releaseDir / name, type))
                       res.status = 404;
               });

    server.Get(
        "/([A-Za-z0-9_-]{8,64})", [&services](const httplib::Request& req, httplib::Response& res) {
            const auto upload = services.uploads.byCode(req.matches[1]);
            if (!upload || !sendFile(res, services.files.path(upload->code), upload->contentType)) {
                res.status = 404;
                return;
            }
            if (req.method != "HEAD")
                services.uploads.countView(upload->id);
            res.set_header("X-Content-Type-Options", "nosniff");
            if (ContentTypes::mustDownload(upload->contentType))
                res.set_header("Content-Disposition", attachment(upload->fileName));
        });
}

} // namespace LinkRoutes
