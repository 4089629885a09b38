#include "QuonkKit/RequestBody.h"

#include <QFile>
#include <cstring>

RequestBody::RequestBody(QByteArray bytes) : m_head(std::move(bytes)) {}

RequestBody::RequestBody(QByteArray head, QByteArray middle, QByteArray tail)
    : m_head(std::move(head)), m_middle(std::move(middle)), m_tail(std::move(tail)) {}

RequestBody::RequestBody(QByteArray head, QString path, qint64 fileSize, QByteArray tail)
    : m_head(std::move(head)), m_middle(std::move(path)), m_fileSize(fileSize),
      m_tail(std::move(tail)) {}

RequestBody::RequestBody(RequestBody&&) noexcept = default;
RequestBody& RequestBody::operator=(RequestBody&&) noexcept = default;
RequestBody::~RequestBody() = default;

qint64 RequestBody::middleSize() const {
    if (const auto* bytes = std::get_if<QByteArray>(&m_middle)) {
        return bytes->size();
    }
    return m_fileSize;
}

qint64 RequestBody::size() const {
    return m_head.size() + middleSize() + m_tail.size();
}

bool RequestBody::rewind() {
    m_position = 0;
    if (const auto* path = std::get_if<QString>(&m_middle)) {
        m_file = std::make_unique<QFile>(*path);
        if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            m_error = *path + QStringLiteral(": ") + m_file->errorString();
            return false;
        }
    }
    return true;
}

qint64 RequestBody::read(char* into, qint64 max) {
    const qint64 headEnd = m_head.size();
    const qint64 middleEnd = headEnd + middleSize();
    const qint64 end = size();
    qint64 done = 0;
    while (done < max && m_position < end) {
        qint64 count = 0;
        if (m_position < headEnd) {
            count = std::min(max - done, headEnd - m_position);
            std::memcpy(into + done, m_head.constData() + m_position, size_t(count));
        } else if (m_position < middleEnd) {
            count = std::min(max - done, middleEnd - m_position);
            if (const auto* bytes = std::get_if<QByteArray>(&m_middle)) {
                std::memcpy(into + done, bytes->constData() + (m_position - headEnd),
                            size_t(count));
            } else if (!m_file) {
                m_error = QStringLiteral("The body was read before it was opened.");
                return -1;
            } else {
                count = m_file->read(into + done, count);
                if (count <= 0) {
                    m_error = m_file->fileName() + QStringLiteral(": ") +
                              (count < 0 ? m_file->errorString()
                                         : QStringLiteral("the file became shorter while it "
                                                          "was being sent."));
                    return -1;
                }
            }
        } else {
            count = std::min(max - done, end - m_position);
            std::memcpy(into + done, m_tail.constData() + (m_position - middleEnd), size_t(count));
        }
        done += count;
        m_position += count;
    }
    return done;
}
