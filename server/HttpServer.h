#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
}
struct Services;

// cpp-httplib set up with the routes, limits and access log of quonk-server.
class HttpServer {
public:
    explicit HttpServer(Services& services);
    ~HttpServer();

    // Binds the configured address; returns the port (useful with port 0) or -1.
    int bind();
    // Serves until stop() or a fatal error.
    bool run();
    void stop();

private:
    Services& m_services;
    std::unique_ptr<httplib::Server> m_server;
};
