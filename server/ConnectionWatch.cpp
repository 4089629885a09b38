#include "ConnectionWatch.h"

#include "BodyPace.h"

#include <algorithm>
#include <limits>
#include <sys/socket.h>
#include <vector>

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

void ConnectionWatch::setCapacity(unsigned connections) {
    std::lock_guard lock(m_mutex);
    m_capacity = connections;
}

ConnectionWatch::Connection* ConnectionWatch::add(int fd, std::chrono::milliseconds allowed) {
    auto* connection = new Connection;
    connection->fd = fd;
    allow(connection, allowed);
    std::lock_guard lock(m_mutex);
    m_connections.insert(connection);
    ++m_live;
    return connection;
}

void ConnectionWatch::remove(Connection* connection) {
    {
        std::lock_guard lock(m_mutex);
        m_connections.erase(connection);
        if (!connection->expired)
            --m_live;
    }
    delete connection;
}

void ConnectionWatch::allow(Connection* connection, std::chrono::milliseconds allowed) {
    connection->bodyStart.store(0, std::memory_order_relaxed);
    connection->deadline.store(nowMs() + allowed.count(), std::memory_order_relaxed);
}

void ConnectionWatch::startBody(Connection* connection) {
    connection->bodyBytes.store(0, std::memory_order_relaxed);
    connection->deadline.store(std::numeric_limits<int64_t>::max(), std::memory_order_relaxed);
    connection->bodyStart.store(nowMs(), std::memory_order_relaxed);
}

void ConnectionWatch::cut(Connection* connection) {
    connection->expired = true;
    --m_live;
    ::shutdown(connection->fd, SHUT_RDWR);
}

// Near the limit, the slowest bodies give way, so there is always room for a new request.
void ConnectionWatch::makeRoom(int64_t now) {
    const unsigned room = std::max(m_capacity / 16, 1u);
    if (m_capacity == 0 || m_live + room <= m_capacity)
        return;
    std::vector<std::pair<double, Connection*>> bodies;
    for (Connection* connection : m_connections) {
        const int64_t start = connection->bodyStart.load(std::memory_order_relaxed);
        if (!connection->expired && start != 0)
            bodies.emplace_back(
                BodyPace::rate(connection->bodyBytes.load(std::memory_order_relaxed), now - start),
                connection);
    }
    const size_t excess = std::min<size_t>(m_live + room - m_capacity, bodies.size());
    std::partial_sort(bodies.begin(), bodies.begin() + static_cast<ptrdiff_t>(excess), bodies.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < excess; ++i)
        cut(bodies[i].second);
}

void ConnectionWatch::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
        const int64_t now = nowMs();
        for (Connection* connection : m_connections) {
            if (connection->expired)
                continue;
            const int64_t start = connection->bodyStart.load(std::memory_order_relaxed);
            const bool late =
                start != 0 ? BodyPace::tooSlow(
                                 connection->bodyBytes.load(std::memory_order_relaxed), now - start)
                           : connection->deadline.load(std::memory_order_relaxed) <= now;
            if (late)
                cut(connection);
        }
        makeRoom(now);
    }
}
