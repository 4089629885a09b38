#include "OrphanSweep.h"

#include "Services.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int sweep(ObjectStore& store, Uploads& uploads, int64_t now) {
    store.removeAbandonedDrafts(now - OrphanSweep::kDraftGraceSeconds);
    std::vector<std::string> old;
    if (!store.list([&old, now](const ObjectStore::Entry& entry) {
            if (entry.modified < now - OrphanSweep::kGraceSeconds)
                old.push_back(entry.name);
        }))
        return 0;
    int removed = 0;
    for (const std::string& name : old) {
        if (!uploads.byCode(name) && store.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace

OrphanSweep::~OrphanSweep() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int OrphanSweep::run(int64_t now) {
    const int files = sweep(m_services.files, m_services.uploads, now);
    const int thumbs = sweep(*m_services.storage.thumbs, m_services.uploads, now);
    if (files + thumbs > 0)
        std::fprintf(stderr, "sweep: removed %d files and %d previews without an upload\n", files,
                     thumbs);
    return files + thumbs;
}

void OrphanSweep::start(std::chrono::seconds interval) {
    m_thread = std::thread([this, interval] {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, interval, [this] { return m_stop; })) {
            lock.unlock();
            try {
                run(unixNow());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "sweep: %s\n", e.what());
            }
            lock.lock();
        }
    });
}
