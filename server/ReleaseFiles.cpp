#include "ReleaseFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace ReleaseFiles {

std::string zipProblem(std::string_view bytes) {
    if (!bytes.starts_with(std::string_view("PK\x03\x04", 4)))
        return "is not a zip archive";
    std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(),
                                                              archive_read_free);
    archive_read_support_format_zip(in.get());
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::string("cannot be opened: ") + archive_error_string(in.get());
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // Reading every byte is what checks each entry's CRC.
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (r >= ARCHIVE_WARN &&
               (r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        }
        if (r != ARCHIVE_EOF) {
            const char* why = archive_error_string(in.get());
            return std::string("is damaged: ") + (why ? why : "unreadable entry");
        }
        ++entries;
    }
    return entries == 0 ? "holds no files" : "";
}

std::string signatureProblem(std::string_view bytes) {
    // crypto_sign_BYTES; quonk-sign writes the bare signature, nothing around it.
    constexpr size_t kSignatureBytes = 64;
    if (bytes.size() != kSignatureBytes)
        return "is not a signature from quonk-sign (" + std::to_string(kSignatureBytes) +
               " bytes), it has " + std::to_string(bytes.size());
    return {};
}

} // namespace ReleaseFiles
