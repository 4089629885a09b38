/*
 * Puts a tmpfs of limited size over a folder, in a mount namespace private to the calling thread,
 * and fills it on request. The constructor makes the folder, then the namespace, then the mount;
 * the first step to fail leaves its text in m_error and m_mounted false.
 */
#include "PrivateMount.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to be called straight after the call that failed.
QString systemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// Once per thread: mounts made afterwards are not seen outside it.
bool privateNamespace(QString* error) {
    thread_local bool done = false;
    if (done)
        return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        *error = systemError("unshare");
        return false;
    }
    // A new namespace can inherit shared mounts, through which later mounts would spread back to
    // the rest of the system; this cuts that link.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = systemError("mount --make-rprivate /");
        return false;
    }
    // Set only after both steps, so a failure is reported again to the next PrivateMount.
    done = true;
    return true;
}

} // namespace

PrivateMount::PrivateMount(const QString& folder, qint64 bytes, Access access) : m_folder(folder) {
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("Couldn't make ") + folder;
        return;
    }
    if (!privateNamespace(&m_error))
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    const unsigned long flags = access == Access::readOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags,
                options.constData()) != 0) {
        m_error = systemError("mount tmpfs");
        return;
    }
    m_mounted = true;
}

// MNT_DETACH takes the mount away even while files on it are open.
PrivateMount::~PrivateMount() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool PrivateMount::fill() {
    QFile filler(m_folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    // flush() pushes QFile's buffer to the file system, where a lack of space shows. With 64 KiB
    // at most 16 blocks fit.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // tmpfs has room for no more data once a write came up short.
    QFile probe(m_folder + QStringLiteral("/probe"));
    const bool full =
        !probe.open(QIODevice::WriteOnly) || probe.write(block) != block.size() || !probe.flush();
    probe.close();
    probe.remove();
    return full;
}
