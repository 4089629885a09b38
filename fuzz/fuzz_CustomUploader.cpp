#include "QuonkKit/CustomUploader.h"
#include "QuonkKit/UploaderSyntax.h"

#include <cstddef>
#include <cstdint>

// A custom uploader file from anywhere; an accepted one reads its link
// fields against a reply that is the file itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = CustomUploader::parse(bytes);
    const auto* uploader = std::get_if<CustomUploader>(&parsed);
    if (!uploader) {
        if (std::get<QString>(parsed).isEmpty()) {
            __builtin_trap();
        }
        return 0;
    }
    const HttpResponse response{200, bytes, {{"Location", "http://h/"}}, QUrl("http://h/")};
    SyntaxContext context;
    context.response = &response;
    context.regexList = uploader->regexList;
    for (const QString& field :
         {uploader->url, uploader->thumbnailURL, uploader->deletionURL, uploader->errorMessage}) {
        const auto pieces = UploaderSyntax::parse(field);
        if (!std::holds_alternative<SyntaxPieces>(pieces)) {
            __builtin_trap();
        }
        QString failure;
        UploaderSyntax::evaluate(std::get<SyntaxPieces>(pieces), context, &failure);
    }
    return 0;
}
