#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// Caps the password hashes running at once: each takes 64 MiB and a core for about 0.1 s.
// This is the one limit kept in memory: it guards this process's own memory and cores.
class HashGate {
public:
    HashGate(int total, int perClient, std::chrono::milliseconds patience)
        : m_total(total), m_perClient(perClient), m_patience(patience) {}

    // A place to hash in, held until it goes out of scope; empty when `client` already runs
    // its share or no place became free within the patience.
    class Slot {
    public:
        Slot() = default;
        Slot(HashGate* gate, std::string client) : m_gate(gate), m_client(std::move(client)) {}
        Slot(Slot&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr)), m_client(std::move(other.m_client)) {}
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();
        explicit operator bool() const { return m_gate != nullptr; }

    private:
        HashGate* m_gate = nullptr;
        std::string m_client;
    };

    Slot enter(const std::string& client);

private:
    void leave(const std::string& client);
    // With m_mutex held.
    void forget(const std::string& client);

    const int m_total;
    const int m_perClient;
    const std::chrono::milliseconds m_patience;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_running = 0;
    std::map<std::string, int> m_byClient;
};
