#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads for work too heavy for an event loop (decoding a picture), so that the
// requests of the loop's other connections go on meanwhile. Jobs run in the order posted.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // Closes, then joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once closed: the job is not taken.
    bool post(std::function<void()> job);
    // Takes no more jobs and returns once those taken are done.
    void close();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    unsigned m_running = 0;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};
