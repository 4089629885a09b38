#include "StoreDevice.h"

qint64 StoreDevice::readData(char* data, qint64 maxSize) {
    if (m_ended || !m_reader)
        return -1;
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t got = m_reader->read(data + done, static_cast<size_t>(maxSize - done));
        if (got <= 0) {
            m_ended = true;
            break;
        }
        done += got;
    }
    return done > 0 || !m_ended ? done : -1;
}
