#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct Services;

// Removes what a crash leaves in the stores: drafts nobody will finish, and the objects of
// upload intents that never became an upload (a crash between storing an object and writing
// its record, or between removing a record and its object). An object is never removed for
// being unknown to the database: only an intent names it. Intents younger than kGraceSeconds
// are left alone: their upload may still be on its way.
class OrphanSweep {
public:
    static constexpr int64_t kGraceSeconds = 10 * 60;
    // Multipart uploads, where the store cannot tell a live writer from a dead one: far longer
    // than the slowest upload the server lets through.
    static constexpr int64_t kDraftGraceSeconds = 24 * 3600;

    explicit OrphanSweep(Services& services) : m_services(services) {}
    ~OrphanSweep();

    // One pass at Unix time `now`; returns how many intents' objects it removed.
    int run(int64_t now);
    // A pass every `interval` on a thread of its own, until destroyed.
    void start(std::chrono::seconds interval);

private:
    Services& m_services;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
