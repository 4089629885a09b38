#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <variant>

class QFile;

// The bytes of a request body: a head and a tail held in memory around a
// middle that is either in memory too or read from a file as it is sent, so
// that a large file never sits in memory. Used by one transfer at a time.
class RequestBody {
public:
    explicit RequestBody(QByteArray bytes);
    RequestBody(QByteArray head, QByteArray middle, QByteArray tail);
    // The first `fileSize` bytes of the file at `path` form the middle.
    RequestBody(QByteArray head, QString path, qint64 fileSize, QByteArray tail);
    RequestBody(RequestBody&&) noexcept;
    RequestBody& operator=(RequestBody&&) noexcept;
    ~RequestBody();

    qint64 size() const;
    // Back to the first byte (a redirected request sends the body again).
    // False, with errorString(), when the file cannot be opened.
    bool rewind();
    // Up to `max` next bytes; 0 at the end; -1, with errorString(), when the
    // file cannot be read or has become shorter.
    qint64 read(char* into, qint64 max);
    QString errorString() const { return m_error; }

private:
    qint64 middleSize() const;

    QByteArray m_head;
    std::variant<QByteArray, QString> m_middle;
    qint64 m_fileSize = 0;
    QByteArray m_tail;
    std::unique_ptr<QFile> m_file;
    qint64 m_position = 0;
    QString m_error;
};
