#pragma once

#include <QString>

// A small tmpfs over a folder, seen only by the calling thread and the
// threads it starts later (a private mount namespace), so nothing stays
// mounted after the test, however it ends. Needs root.
//
//     PrivateMount full(folder, 64 * 1024);
//     if (!full.isMounted()) QSKIP(qPrintable(full.error()));
//     full.fill();     // no space left
class PrivateMount {
public:
    enum class Access { readWrite, readOnly };

    PrivateMount(const QString& folder, qint64 bytes, Access access = Access::readWrite);
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // Writes until the file system is full.
    bool fill();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
