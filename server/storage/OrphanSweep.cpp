#include "OrphanSweep.h"

#include "Services.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kBatch = 500;

bool holdsObjects(ObjectStore& store) {
    bool any = false;
    store.list([&any](const ObjectStore::Entry&) { any = true; });
    return any;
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
    ObjectStore& files = m_services.files;
    ObjectStore& thumbs = *m_services.storage.thumbs;
    UploadIntents& intents = m_services.intents;
    // Uploads in the store and none in the database: most likely the wrong database.
    if (!intents.anyUploads() && holdsObjects(files)) {
        std::fprintf(stderr,
                     "sweep: skipped: %s holds files but the database has no uploads; is "
                     "--database the one these files belong to?\n",
                     files.location().c_str());
        return 0;
    }
    files.removeAbandonedDrafts(now - kDraftGraceSeconds);
    thumbs.removeAbandonedDrafts(now - kDraftGraceSeconds);
    int removed = 0;
    for (bool more = true; more;) {
        const std::vector<std::string> codes = intents.abandoned(now - kGraceSeconds, kBatch);
        int done = 0;
        for (const std::string& code : codes) {
            if (files.remove(code) && thumbs.remove(code)) {
                intents.forget(code);
                ++done;
            }
        }
        removed += done;
        // A batch the store refused in part is tried again on the next pass.
        more = static_cast<int>(codes.size()) == kBatch && done == kBatch;
    }
    if (removed > 0)
        std::fprintf(stderr, "sweep: removed what %d unfinished or deleted uploads left\n",
                     removed);
    return removed;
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
