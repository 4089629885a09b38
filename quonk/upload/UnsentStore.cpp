#include "quonk/upload/UnsentStore.h"

#include "quonk/core/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The leading dots matter: list() does not ask for hidden folders, so staged and removed entries
// stay out of it, and find() does not take the details file for the upload's data.
const QString metaName = QStringLiteral(".unsent.json");
const QString stagingPrefix = QStringLiteral(".new-");
const QString removedPrefix = QStringLiteral(".gone-");
const QString partSuffix = QStringLiteral(".part");

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Call it right after the failed call, before anything else can change errno.
QString lastSystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The folders inside `folder` whose names start with one of the prefixes, deleted.
void deleteFolders(const QString& folder, const QStringList& prefixes) {
    QStringList patterns;
    for (const QString& prefix : prefixes)
        patterns << prefix + u'*';
    const QDir dir(folder);
    // Hidden is needed because the prefixes start with a dot; NoSymLinks keeps the deletion to
    // real folders.
    const QStringList names =
        dir.entryList(patterns, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot |
                                    QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QString& name : names)
        QDir(dir.filePath(name)).removeRecursively();
}

// The regular file `name` in `folder`, neither reached through a symbolic link: whatever else
// may write to the folder cannot make the store read or send a file from elsewhere.
int openInside(const QString& folder, const QString& name) {
    const int dir =
        ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    const int fd =
        ::openat(dir, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readInside(const QString& folder, const QString& name) {
    const int fd = openInside(folder, name);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

bool isInside(const QString& folder, const QString& name) {
    const int fd = openInside(folder, name);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Ids become folder names. With neither dots nor slashes allowed, an id cannot lead out of the
// store or name a staged or removed entry.
bool validId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z-]+$"));
    return pattern.match(id).hasMatch();
}

// The upload name, unless it would leave the folder, hide the file or clash
// with the store's own files.
QString diskName(const QString& fileName) {
    // For example, "a/b.png" becomes "a_b.png" and ".unsent.json" becomes "_.unsent.json", which
    // no longer collides with the details.
    QString name = fileName;
    name.replace(u'/', u'_');
    name.remove(QChar(0));
    if (name.isEmpty() || name.startsWith(u'.') || name.endsWith(partSuffix))
        name.prepend(u'_');
    // Counted in UTF-8 bytes, as file systems limit bytes, not characters. A 300-letter name
    // ending in ".png" is stored as "upload.png"; the details still hold the full name.
    if (name.toUtf8().size() > 200) {
        const QString suffix = QFileInfo(name).suffix().left(16);
        name = QStringLiteral("upload") + (suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    return name;
}

// A rename makes the data durable only once the folder that holds it is.
void syncFolder(const QString& path) {
    // Failures are ignored: the rename has already taken effect, and only its survival of a power
    // cut is in question.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Written beside the target and renamed over it: readers see the old file or
// the whole new one, never others (0600 from the first byte).
bool writePrivate(const QString& path, const QByteArray& data, QString* error) {
    const QString part = path + partSuffix;
    // A part left by an interrupted write would make NewOnly fail.
    QFile::remove(part);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = file.errorString();
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. QFile knows nothing of a failed fsync(), so errno supplies that reason,
    // read before close() and remove() can change it.
    if (file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        *error = file.error() != QFileDevice::NoError ? file.errorString() : lastSystemError();
        file.close();
        QFile::remove(part);
        return false;
    }
    file.close();
    if (::rename(encoded(part).constData(), encoded(path).constData()) != 0) {
        *error = lastSystemError();
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

UnsentStore::UnsentStore(QString folder) : m_folder(std::move(folder)) {}

// Sorts in the order the uploads were queued, also within one millisecond.
QString UnsentStore::newId() {
    // The padded sequence number orders ids made in the same millisecond: 7 becomes "000007" and
    // sorts before "000012". It starts again with each process, so the random part keeps ids of
    // different processes apart.
    static std::atomic<quint32> sequence = 0;
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + u'-' +
           QString::number(++sequence).rightJustified(6, u'0') + u'-' +
           QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

QString UnsentStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quonk/unsent");
}

bool UnsentStore::ensureFolder() {
    const QFileInfo info(m_folder);
    if (!info.isDir() && !QDir().mkpath(info.absolutePath()))
        return false;
    // mkpath() above makes only the parents; the folder itself is created here with its private
    // mode, so it is never open to others in between. One that already exists is fine.
    if (::mkdir(encoded(m_folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // A folder that was there before is made private too.
    return ::chmod(encoded(m_folder).constData(), 0700) == 0;
}

bool UnsentStore::writeMeta(const QString& entryFolder, const UnsentUpload& upload,
                            const QString& file) {
    // "name" is what the service gets, "file" what the data is called in this folder; they differ
    // when diskName() had to change something.
    QJsonObject meta;
    meta[QStringLiteral("name")] = upload.fileName;
    meta[QStringLiteral("file")] = file;
    meta[QStringLiteral("queued")] = upload.queuedAt.toUTC().toString(Qt::ISODateWithMs);
    if (!upload.lastError.isEmpty())
        meta[QStringLiteral("lastError")] = upload.lastError;
    QString error;
    if (writePrivate(entryFolder + u'/' + metaName, QJsonDocument(meta).toJson(), &error))
        return true;
    qCCritical(logger, "Couldn't write the details of unsent %s: %s",
               qUtf8Printable(upload.fileName), qUtf8Printable(error));
    return false;
}

std::optional<QString> UnsentStore::add(const QByteArray& data, const QString& fileName) {
    const QString id = newId();
    if (!add(id, data, fileName))
        return std::nullopt;
    return id;
}

// The id should come from newId(): one that validId() refuses would be stored but never found
// again.
bool UnsentStore::add(const QString& id, const QByteArray& data, const QString& fileName) {
    const auto fail = [&fileName](const QString& reason) {
        qCCritical(logger, "Couldn't keep %s for a later retry: %s", qUtf8Printable(fileName),
                   qUtf8Printable(reason));
        return false;
    };
    if (!ensureFolder())
        return fail(m_folder + QStringLiteral(": ") + lastSystemError());
    UnsentUpload upload;
    upload.queuedAt = QDateTime::currentDateTimeUtc();
    upload.id = id;
    upload.fileName = fileName;
    const QString staging = m_folder + u'/' + stagingPrefix + upload.id;
    if (::mkdir(encoded(staging).constData(), 0700) != 0)
        return fail(lastSystemError());
    const QString file = diskName(fileName);
    QString error;
    if (!writePrivate(staging + u'/' + file, data, &error) || !writeMeta(staging, upload, file)) {
        QDir(staging).removeRecursively();
        // An empty error means writeMeta() failed, which has already logged its own reason.
        return fail(error.isEmpty() ? QStringLiteral("No space for its details") : error);
    }
    // Contents first, then the rename, then the parent folder: in this order a power cut cannot
    // leave a visible entry whose files are missing.
    syncFolder(staging);
    const QString entry = m_folder + u'/' + upload.id;
    // Renaming onto a folder that has files in it fails, so an existing entry with this id is not
    // overwritten.
    if (::rename(encoded(staging).constData(), encoded(entry).constData()) != 0) {
        error = lastSystemError();
        QDir(staging).removeRecursively();
        return fail(error);
    }
    syncFolder(m_folder);
    return true;
}

// Swaps the data of a kept upload, whose queue time and last error stay. From "shot.png" to
// "shot.jpg", the new file is written first, then the details switch to it, and only then the old
// file goes, so the details name an existing file at each step.
bool UnsentStore::replace(const QString& id, const QByteArray& data, const QString& fileName) {
    std::optional<UnsentUpload> upload = find(id);
    if (!upload)
        return false;
    const QString file = diskName(fileName);
    QString error;
    if (!writePrivate(upload->folder + u'/' + file, data, &error)) {
        qCCritical(logger, "Couldn't keep %s for a later retry: %s", qUtf8Printable(fileName),
                   qUtf8Printable(error));
        return false;
    }
    const QString previous = upload->path;
    upload->fileName = fileName;
    if (!writeMeta(upload->folder, *upload, file))
        return false;
    // With an unchanged disk name the new data already took the old file's place, and removing it
    // would lose the upload.
    if (QFileInfo(previous).fileName() != file)
        QFile::remove(previous);
    syncFolder(upload->folder);
    return true;
}

// The details are rewritten whole from what find() read, so the other fields carry over. An empty
// message drops the field; an unknown id does nothing.
void UnsentStore::setLastError(const QString& id, const QString& message) {
    if (std::optional<UnsentUpload> upload = find(id)) {
        upload->lastError = message;
        writeMeta(upload->folder, *upload, QFileInfo(upload->path).fileName());
    }
}

bool UnsentStore::remove(const QString& id) {
    if (!hide(id))
        return false;
    purgeHidden();
    return true;
}

bool UnsentStore::hide(const QString& id) {
    if (!validId(id))
        return false;
    const QString entry = m_folder + u'/' + id;
    // An entry that is already gone counts as removed, so repeating the call does no harm.
    if (!QFileInfo(entry).isDir())
        return true;
    // Out of sight in one step: an entry is never found half removed.
    const QString removed = m_folder + u'/' + removedPrefix + id;
    if (::rename(encoded(entry).constData(), encoded(removed).constData()) != 0) {
        qCCritical(logger, "Couldn't remove unsent upload %s: %s", qUtf8Printable(id),
                   qUtf8Printable(lastSystemError()));
        return false;
    }
    return true;
}

// Deletes every hidden entry, so one call is enough after several hide() calls.
void UnsentStore::purgeHidden() {
    // The renames must be durable before any file is deleted, or a power cut could bring an entry
    // back under its old name with files missing.
    syncFolder(m_folder);
    deleteFolders(m_folder, {removedPrefix});
}

std::optional<UnsentUpload> UnsentStore::find(const QString& id) const {
    if (!validId(id))
        return std::nullopt;
    const QString entry = m_folder + u'/' + id;
    const QFileInfo entryInfo(entry);
    if (!entryInfo.isDir() || entryInfo.isSymLink())
        return std::nullopt;
    UnsentUpload upload;
    upload.id = id;
    upload.folder = entry;
    const std::optional<QByteArray> metaText = readInside(entry, metaName);
    const QJsonObject meta = metaText ? QJsonDocument::fromJson(*metaText).object() : QJsonObject();
    const QString file = meta.value(QStringLiteral("file")).toString();
    if (!file.isEmpty() && !file.contains(u'/') && !file.startsWith(u'.') &&
        isInside(entry, file)) {
        upload.path = entry + u'/' + file;
        upload.fileName = meta.value(QStringLiteral("name")).toString(file);
        upload.queuedAt = QDateTime::fromString(meta.value(QStringLiteral("queued")).toString(),
                                                Qt::ISODateWithMs);
        upload.lastError = meta.value(QStringLiteral("lastError")).toString();
    } else {
        // Details lost (a disk error, a hand edit): the file alone still counts.
        const QFileInfoList files = QDir(entry).entryInfoList(QDir::Files, QDir::Name);
        const auto data = std::find_if(files.cbegin(), files.cend(), [&entry](const QFileInfo& f) {
            return !f.fileName().endsWith(partSuffix) && isInside(entry, f.fileName());
        });
        if (data == files.cend())
            return std::nullopt;
        upload.path = data->absoluteFilePath();
        upload.fileName = data->fileName();
    }
    const QFileInfo info(upload.path);
    if (!upload.queuedAt.isValid())
        upload.queuedAt = info.lastModified();
    upload.size = info.size();
    return upload;
}

QList<UnsentUpload> UnsentStore::list() const {
    QList<UnsentUpload> uploads;
    const QStringList ids = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        if (std::optional<UnsentUpload> upload = find(id))
            uploads << *upload;
    }
    // Oldest first; equal times fall back to the id, whose sequence number keeps the queue order.
    std::sort(uploads.begin(), uploads.end(), [](const UnsentUpload& a, const UnsentUpload& b) {
        return std::tie(a.queuedAt, a.id) < std::tie(b.queuedAt, b.id);
    });
    return uploads;
}

std::optional<QByteArray> UnsentStore::read(const QString& id) const {
    const std::optional<UnsentUpload> upload = find(id);
    if (!upload)
        return std::nullopt;
    std::optional<QByteArray> data = readInside(upload->folder, QFileInfo(upload->path).fileName());
    if (!data)
        qCCritical(logger, "Couldn't read unsent %s: %s", qUtf8Printable(upload->fileName),
                   qUtf8Printable(lastSystemError()));
    return data;
}

// Only for a time when nothing is being stored: it cannot tell leftovers from the staging folders
// and partial files of a write still under way.
void UnsentStore::sweep() {
    deleteFolders(m_folder, {stagingPrefix, removedPrefix});
    // Hidden is needed here as well: a partial details file is called ".unsent.json.part".
    QDirIterator parts(m_folder, {u'*' + partSuffix}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (parts.hasNext())
        QFile::remove(parts.next());
}
