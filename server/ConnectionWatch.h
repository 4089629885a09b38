#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

// Gives every connection a deadline for what it is doing now (sending a request head, taking
// an answer, waiting between requests) or, while it sends a body, the pace of BodyPace, and
// shuts down the socket of one that falls behind, however steadily it trickles bytes. The
// event loop then sees the socket fail and ends the connection as it would any other. When
// the connections near the server's limit, the slowest bodies go first, so that a crowd of
// trickling uploads cannot keep everyone else out.
class ConnectionWatch {
public:
    struct Connection {
        int fd = -1;
        std::atomic<int64_t> deadline{0};  // steady clock, milliseconds
        std::atomic<int64_t> bodyStart{0}; // the same clock; 0 when no body is on its way
        std::atomic<uint64_t> bodyBytes{0};
        bool idle = false; // between requests; set and read by its loop only
        bool expired = false;
    };

    ConnectionWatch();
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // How many connections the server takes at most; 0 (the default) for no such care.
    void setCapacity(unsigned connections);
    Connection* add(int fd, std::chrono::milliseconds allowed);
    // Must come before the socket is closed, so a number reused by a newer socket is never
    // shut down.
    void remove(Connection* connection);
    // A deadline from now, which also ends a body's pace.
    static void allow(Connection* connection, std::chrono::milliseconds allowed);
    // A request body starts; from now on its pace counts, not a deadline.
    static void startBody(Connection* connection);
    static void received(Connection* connection, uint64_t bytes) {
        connection->bodyBytes.fetch_add(bytes, std::memory_order_relaxed);
    }

private:
    void run();
    void cut(Connection* connection);
    void makeRoom(int64_t now);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    unsigned m_capacity = 0;
    unsigned m_live = 0; // connections not cut yet
    std::unordered_set<Connection*> m_connections;
    std::thread m_thread;
};
