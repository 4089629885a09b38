#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

// Gives every connection a deadline for what it is doing now (sending a request head, a body,
// taking an answer, waiting between requests) and shuts down the socket of one that overruns
// it, however steadily it trickles bytes. The event loop then sees the socket fail and ends
// the connection as it would any other.
class ConnectionWatch {
public:
    struct Connection {
        int fd = -1;
        std::atomic<int64_t> deadline{0}; // steady clock, milliseconds
        bool idle = false;                // between requests; set and read by its loop only
        bool expired = false;
    };

    ConnectionWatch();
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    Connection* add(int fd, std::chrono::milliseconds allowed);
    // Must come before the socket is closed, so a number reused by a newer socket is never
    // shut down.
    void remove(Connection* connection);
    static void allow(Connection* connection, std::chrono::milliseconds allowed);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::unordered_set<Connection*> m_connections;
    std::thread m_thread;
};
