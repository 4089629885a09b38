#pragma once

#include <memory>
#include <string>

struct Services;

// The routes of quonk-server on libmicrohttpd: a pool of event loops (epoll), each serving
// many connections, with bounded memory per connection and per-address connection limits.
class HttpServer {
public:
    explicit HttpServer(Services& services);
    ~HttpServer();

    // Binds the configured address; returns the port (useful with port 0), or -1 with the
    // reason in `error`.
    int bind(std::string& error);
    // Serves until stop(); false when serving could not start.
    bool run();
    void stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
