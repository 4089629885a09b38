/*
 * Unpacks a downloaded zip into a folder and gives up at the first entry that could land or point
 * outside it. unpack() reads the entries in turn, checks name, link target and type, rewrites the
 * name to an absolute path and lets libarchive write it, with copyData() moving the contents.
 * False can leave earlier entries on disk, so the destination is usable only after true.
 */
#include "quonk/update/archive/ArchiveFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

// A relative name of plain components, none of them "..".
bool isContainedName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/'))
        return false;
    // Empty parts are dropped, so "a//b/" counts as "a" and "b", while a name made only of slashes
    // has no parts left and is refused.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QStringLiteral(".."));
}

// A relative target that, resolved from the link's folder, stays inside.
bool isContainedLink(const QString& name, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    // Number of folders between the root and the link. For "a/b/link" it is 2, so "../../x" goes
    // 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused.
    qsizetype depth = name.split(u'/', Qt::SkipEmptyParts).size() - 1;
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            --depth;
        else if (part != u".")
            ++depth;
        // Tested after every part, not just at the end: a target that leaves the root and comes
        // back in is refused too.
        if (depth < 0)
            return false;
    }
    return true;
}

bool copyData(archive* in, archive* out) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return true;
        // Warnings lie between ARCHIVE_WARN and ARCHIVE_OK and are let through; only worse results
        // end the copy.
        if (r < ARCHIVE_WARN || archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
            return false;
    }
}

} // namespace

namespace ArchiveUnpack {

bool unpack(const QString& archivePath, const QString& destination) {
    // Canonical, so the symlink check below sees no link in the work directory's own path.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return false;
    Archive in(archive_read_new(), archive_read_free);
    Archive out(archive_write_disk_new(), archive_write_free);
    archive_read_support_format_zip(in.get());
    // Names are checked here and then made absolute, so the absolute-path flag
    // cannot apply; libarchive still refuses ".." and extraction through links.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(),
                                   64 * 1024) != ARCHIVE_OK)
        return false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return false;
        const QString name = QFile::decodeName(archive_entry_pathname(entry));
        const mode_t type = archive_entry_filetype(entry);
        // A hard link names a second path that isContainedName() has not seen, so such entries are
        // refused whatever their type.
        if (!isContainedName(name) || archive_entry_hardlink(entry))
            return false;
        if (type == AE_IFLNK) {
            if (!isContainedLink(name, QFile::decodeName(archive_entry_symlink(entry))))
                return false;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            // Devices, pipes and sockets have no place in a bundle.
            return false;
        }
        const QByteArray target = QFile::encodeName(root + u'/' + name);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return false;
        if (archive_entry_size(entry) > 0 && !copyData(in.get(), out.get()))
            return false;
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return false;
    }
    // Closed by hand because the deleter would drop the result: libarchive finishes delayed work
    // here, such as folder times, and here even a warning counts as failure.
    return archive_write_close(out.get()) == ARCHIVE_OK;
}

} // namespace ArchiveUnpack

extern "C" Q_DECL_EXPORT const ArchiveFunctions* quonkArchiveFunctions() {
    static const ArchiveFunctions functions{&ArchiveUnpack::unpack};
    return &functions;
}
