#include "HttpServer.h"

#include "ApiRoutes.h"
#include "Database.h"
#include "LinkRoutes.h"
#include "Services.h"
#include "WebRoutes.h"

#include <charconv>
#include <cstdio>
#include <httplib.h>

namespace {

void accessLog(const httplib::Request& req, const httplib::Response& res) {
    // The path only: query strings (the ?k= login link) and bodies carry secrets.
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
}

} // namespace

HttpServer::HttpServer(Services& services)
    : m_services(services), m_server(std::make_unique<httplib::Server>()) {
    httplib::Server& server = *m_server;
    const size_t bodyLimit = static_cast<size_t>(services.config.maxBodyBytes());
    const size_t threads = static_cast<size_t>(services.config.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(bodyLimit);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    server.set_logger(accessLog);
    server.set_default_headers({{"Referrer-Policy", "no-referrer"}});

    // Refuse an announced oversize body before reading a byte of it, and close the connection
    // so the unread rest cannot be taken for the next request.
    server.set_pre_routing_handler(
        [bodyLimit](const httplib::Request& req, httplib::Response& res) {
            // The request object is the server's own, mutable one; only the API is given const.
            ApiRoutes::beforeBody(const_cast<httplib::Request&>(req));
            if (!req.has_header("Content-Length"))
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string text = req.get_header_value("Content-Length");
            uint64_t length = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
            if (ec == std::errc() && end == text.data() + text.size() && length <= bodyLimit)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = ec == std::errc::result_out_of_range || ec == std::errc() ? 413 : 400;
            res.set_header("Connection", "close");
            res.set_content(res.status == 413 ? "Payload Too Large" : "Bad Request", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });

    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "internal error: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "internal error\n");
            }
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
        });

    ApiRoutes::install(server, services);
    WebRoutes::install(server, services);
    // Last: its pattern would otherwise catch short page names.
    LinkRoutes::install(server, services);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind() {
    const auto& config = m_services.config;
    if (config.port == 0)
        return m_server->bind_to_any_port(config.host);
    return m_server->bind_to_port(config.host, config.port) ? config.port : -1;
}

bool HttpServer::run() {
    return m_server->listen_after_bind();
}

void HttpServer::stop() {
    m_server->stop();
}
