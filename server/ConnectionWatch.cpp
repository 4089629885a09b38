#include "ConnectionWatch.h"

#include <sys/socket.h>

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ConnectionWatch::ConnectionWatch() : m_thread([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (Connection* connection : m_connections)
        delete connection;
}

ConnectionWatch::Connection* ConnectionWatch::add(int fd, std::chrono::milliseconds allowed) {
    auto* connection = new Connection;
    connection->fd = fd;
    allow(connection, allowed);
    std::lock_guard lock(m_mutex);
    m_connections.insert(connection);
    return connection;
}

void ConnectionWatch::remove(Connection* connection) {
    {
        std::lock_guard lock(m_mutex);
        m_connections.erase(connection);
    }
    delete connection;
}

void ConnectionWatch::allow(Connection* connection, std::chrono::milliseconds allowed) {
    connection->deadline.store(nowMs() + allowed.count(), std::memory_order_relaxed);
}

void ConnectionWatch::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
        const int64_t now = nowMs();
        for (Connection* connection : m_connections) {
            if (connection->expired || connection->deadline.load(std::memory_order_relaxed) > now)
                continue;
            connection->expired = true;
            ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
}
