#include "ViewCounts.h"

#include <cstdio>
#include <exception>

void ViewCounts::count(int64_t uploadId) {
    std::unique_lock lock(m_mutex);
    ++m_pending[uploadId];
    const uint64_t group = m_collecting;
    while (m_done < group) {
        if (m_writing) {
            m_written.wait(lock);
            continue;
        }
        // No write under way: this thread writes the group collected so far.
        m_writing = true;
        Batch batch;
        batch.swap(m_pending);
        const uint64_t writing = m_collecting++;
        lock.unlock();
        try {
            m_writer(batch);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "views not counted: %s\n", e.what());
        }
        lock.lock();
        m_done = writing;
        m_writing = false;
        m_written.notify_all();
    }
}
