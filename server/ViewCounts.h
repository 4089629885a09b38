#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

// Views of links, written in groups: a view counted while another group is being written waits
// for it and goes into the next write with every other view that arrived meanwhile. Each view
// is in the database when count() returns, so every instance reads it at once, yet links
// served side by side share one commit (with PostgreSQL, one synced commit) instead of one each.
class ViewCounts {
public:
    // Upload id → views to add.
    using Batch = std::unordered_map<int64_t, int64_t>;
    using Writer = std::function<void(const Batch&)>;

    explicit ViewCounts(Writer writer) : m_writer(std::move(writer)) {}

    // Returns once the view is written; a view that cannot be written is reported and dropped,
    // as a link is served all the same.
    void count(int64_t uploadId);

private:
    Writer m_writer;
    std::mutex m_mutex;
    std::condition_variable m_written;
    Batch m_pending;
    uint64_t m_collecting = 1; // the group new views join
    uint64_t m_done = 0;       // the last group written (or dropped)
    bool m_writing = false;
};
