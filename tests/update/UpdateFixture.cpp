/*
 * Describes bundles as lists of entries in memory and puts them on disk, either as a zip through
 * libarchive or as plain files. Keys and signatures come from running the signing tool as a child
 * process. snapshot() turns a folder back into a map, so two states of it can be compared. The
 * writing and signing helpers report failure through their return value, which leaves the
 * assertion to the calling test.
 */
#include "UpdateFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace UpdateFixture {

namespace {

const QString signTool = QStringLiteral(QUONK_BINARY_DIR "/quonk-sign/quonk-sign");

// True only for a normal exit with code 0 within 30 seconds; a tool that cannot start fails the
// wait. `output` is left untouched on failure.
bool runSignTool(const QStringList& args, QByteArray* output = nullptr) {
    QProcess tool;
    tool.start(signTool, args);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

} // namespace

// Build "57" gives version "1.0.57". The text is not checked, so a test can also write a bundle
// with a malformed build such as "5x".
QByteArray info(const QString& identifier, const QString& build) {
    return QJsonDocument(QJsonObject{{"CFBundleIdentifier", identifier},
                                     {"CFBundleShortVersionString", "1.0." + build},
                                     {"CFBundleVersion", build}})
        .toJson();
}

// Folders come before what they contain, because writeFiles() works in list order and does not
// create a file's parent.
QList<Entry> bundle(const QString& build, const QByteArray& program, const QString& identifier,
                    const QString& top) {
    return {{top, {}, Entry::Type::Directory, 0755},
            {top + "/Info.json", info(identifier, build)},
            {top + "/bin", {}, Entry::Type::Directory, 0755},
            {top + "/bin/quonk", program, Entry::Type::File, 0755}};
}

bool writeZip(const QString& path, const QList<Entry>& entries) {
    // The deleter frees the archive on the early returns as well.
    std::unique_ptr<archive, int (*)(archive*)> out(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(out.get());
    if (archive_write_open_filename(out.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname(entry.get(), QFile::encodeName(e.name).constData());
        archive_entry_set_perm(entry.get(), mode_t(e.mode));
        switch (e.type) {
        case Entry::Type::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The header is written before the data, so it has to state the size up front.
            archive_entry_set_size(entry.get(), e.data.size());
            break;
        case Entry::Type::Directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case Entry::Type::Link:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.data.constData());
            break;
        }
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
            return false;
        // archive_write_data() returns the number of bytes taken, or a negative value on error, so
        // a short write also counts as failure.
        if (e.type == Entry::Type::File &&
            archive_write_data(out.get(), e.data.constData(), size_t(e.data.size())) !=
                la_ssize_t(e.data.size()))
            return false;
    }
    // Closing writes the zip's central directory, so an error here means an unusable archive even
    // when each entry succeeded.
    return archive_write_close(out.get()) == ARCHIVE_OK;
}

// Existing folders are accepted and existing files are overwritten, so a bundle can be written
// again over an older one. A link whose path is already taken makes the call fail.
bool writeFiles(const QString& folder, const QList<Entry>& entries) {
    for (const Entry& e : entries) {
        const QString path = folder + '/' + e.name;
        switch (e.type) {
        case Entry::Type::Directory:
            if (!QDir().mkpath(path))
                return false;
            break;
        case Entry::Type::Link:
            if (!QFile::link(QString::fromUtf8(e.data), path))
                return false;
            break;
        case Entry::Type::File: {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(e.data) != e.data.size())
                return false;
            file.close();
            // Of the mode only the execute bits count: any of them makes the file executable for
            // owner, group and others. Without them the file keeps the permissions it was created
            // with.
            if (e.mode & 0111)
                file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther);
            break;
        }
        }
    }
    return true;
}

QString keygen(const QString& secretKeyFile) {
    QByteArray output;
    if (!runSignTool({"keygen", secretKeyFile}, &output))
        return {};
    // The tool prints the key to standard output; trimming removes the line break.
    return QString::fromLatin1(output).trimmed();
}

bool sign(const QString& secretKeyFile, const QString& archive) {
    return runSignTool({"sign", secretKeyFile, archive});
}

QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    // Hidden brings in dot files and System brings in broken links. Links to folders are listed
    // but not entered, since FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = base.relativeFilePath(entry.filePath());
        // Links are tested first, because isDir() follows a link and would report one to a folder
        // as "dir".
        if (entry.isSymLink()) {
            files.insert(name, "link -> " + QFile::encodeName(entry.symLinkTarget()));
        } else if (entry.isDir()) {
            files.insert(name, "dir");
        } else {
            QFile file(entry.filePath());
            file.open(QIODevice::ReadOnly);
            files.insert(name, file.readAll());
        }
    }
    return files;
}

} // namespace UpdateFixture
