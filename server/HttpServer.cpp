#include "HttpServer.h"

#include "AccessLog.h"
#include "AddressLimit.h"
#include "ApiRoutes.h"
#include "ClientAddress.h"
#include "ConnectionWatch.h"
#include "HeaderText.h"
#include "LinkRoutes.h"
#include "Router.h"
#include "Services.h"
#include "WebRoutes.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Request line and headers must fit here; the read buffer for bodies lives in it too.
constexpr size_t kConnectionMemory = 64 * 1024;
constexpr unsigned kConnectionsPerAddress = 64;
// At most this many connections in all (and kConnectionMemory each): room for many clients,
// and a bound on what a crowd of addresses can take.
constexpr unsigned kConnections = 4096;
// A connection that neither sends nor takes a byte for this long is closed.
constexpr unsigned kInactivitySeconds = 10;
// Bodies of form posts; uploads have their own limit.
constexpr uint64_t kFormLimit = 1 << 20;

// Overall deadlines, whatever the pace of the bytes: a request head, the wait for the next
// request on a kept-alive connection, and answers at no less than kMinimumRate. Request bodies
// keep to BodyPace instead.
using std::chrono::milliseconds;
constexpr milliseconds kHeadTime{10000};
constexpr milliseconds kIdleTime{5000};
constexpr milliseconds kTransferSlack{30000};
// A request handed to the worker pool waits for it at most this long.
constexpr milliseconds kWorkTime{30000};
// Workers for the requests too heavy for an event loop; few, as each may decode a picture.
constexpr unsigned kWorkers = 2;
constexpr uint64_t kMinimumRate = 16 * 1024; // bytes per second

milliseconds transferTime(uint64_t bytes) {
    return kTransferSlack + milliseconds(bytes * 1000 / kMinimumRate);
}

ConnectionWatch::Connection* watched(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionWatch::Connection*>(info->socket_context) : nullptr;
}

void allow(MHD_Connection* connection, milliseconds allowed) {
    if (auto* watch = watched(connection))
        ConnectionWatch::allow(watch, allowed);
}

std::string numericAddress(const sockaddr* address) {
    if (!address)
        return {};
    const socklen_t size =
        address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(address, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

// The numeric address of the connection's other end; empty when MHD does not know it.
std::string peerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? numericAddress(info->client_addr) : std::string();
}

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* fields = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    fields->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

} // namespace

namespace {

// One request on its way through the server: made when the request line arrives, ended
// when MHD reports the request completed.
struct Exchange {
    ~Exchange() {
        if (forwardedLimit)
            forwardedLimit->closed(request.client);
    }

    HttpRequest request;
    // Where the request of a client behind a trusted proxy is counted while it runs.
    AddressLimit* forwardedLimit = nullptr;
    bool started = false;
    const Router::Route* route = nullptr;
    uint64_t limit = 0;
    uint64_t received = 0;
    std::string form;
    std::unique_ptr<BodyReceiver> receiver;
    // The answer a worker made while the connection was suspended.
    std::optional<HttpResponse> done;
};

} // namespace

struct HttpServer::State {
    explicit State(Services& services)
        : services(services), addresses(kConnectionsPerAddress, services.config.trustedProxies),
          forwarded(kConnectionsPerAddress, {}) {}

    Services& services;
    Router router;
    ConnectionWatch watch;
    AddressLimit addresses;
    // The same limit for the clients behind a trusted proxy, by their forwarded address: each
    // of their requests in progress holds one of the proxy's connections.
    AddressLimit forwarded;
    int listenFd = -1;
    std::atomic<bool> warnedOfProxy{false};
    std::unique_ptr<WorkerPool> workers;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;

    MHD_Result begin(MHD_Connection* connection, Exchange& exchange, const char* url,
                     const char* method);
    void warnOfUntrustedProxy(const std::string& peer, const HttpRequest& req);
    MHD_Result receive(MHD_Connection* connection, Exchange& exchange, std::string_view bytes);
    MHD_Result end(MHD_Connection* connection, Exchange& exchange);
    MHD_Result handOver(MHD_Connection* connection, Exchange& exchange);
    MHD_Result queue(MHD_Connection* connection, const Exchange& exchange, HttpResponse res);
    MHD_Result refuse(MHD_Connection* connection, const Exchange& exchange, int status);
    MHD_Result answerAndClose(MHD_Connection* connection, const Exchange& exchange,
                              const HttpResponse& res);

    static MHD_Result admitConnection(void* cls, const sockaddr* address, socklen_t);
    static void watchConnection(void* cls, MHD_Connection* connection, void** context,
                                MHD_ConnectionNotificationCode code);
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* data,
                             size_t* size, void** context);
};

namespace {

// The request line has arrived.
void* startExchange(void*, const char* uri, MHD_Connection* connection) {
    if (auto* watch = watched(connection); watch && watch->idle) {
        watch->idle = false;
        ConnectionWatch::allow(watch, kHeadTime);
    }
    auto* exchange = new Exchange;
    exchange->request.target = uri ? uri : "";
    return exchange;
}

void endExchange(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto* exchange = static_cast<Exchange*>(*context);
    // A request MHD refused itself (a head too large, a malformed length) is logged here; its
    // method is not known.
    if (exchange && !exchange->started) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (info && info->http_status != 0)
            AccessLog::write("-", exchange->request.target, static_cast<int>(info->http_status));
    }
    delete exchange;
    *context = nullptr;
    if (auto* watch = watched(connection)) {
        watch->idle = true;
        ConnectionWatch::allow(watch, kIdleTime);
    }
}

// A file body goes from the page cache to the socket with sendfile, as nginx sends it: no copy
// in the process and no mapping to set up and tear down per request.
MHD_Response* fileResponse(HttpResponse::FileBody& body) {
    if (body.length == 0)
        return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    const int fd = body.file.release();
    MHD_Response* response =
        MHD_create_response_from_fd_at_offset64(body.length, fd, static_cast<int64_t>(body.offset));
    if (!response)
        ::close(fd);
    return response;
}

ssize_t readStream(void* cls, uint64_t, char* buffer, size_t max) {
    const ssize_t got = static_cast<ObjectStore::Reader*>(cls)->read(buffer, max);
    return got > 0 ? got : MHD_CONTENT_READER_END_WITH_ERROR;
}

void endStream(void* cls) {
    delete static_cast<ObjectStore::Reader*>(cls);
}

// A body from a store is fetched while the client takes it; a store that fails part way ends
// the connection, as the length was promised.
MHD_Response* streamResponse(HttpResponse::StreamBody& body) {
    if (body.length == 0)
        return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    ObjectStore::Reader* reader = body.reader.release();
    MHD_Response* response =
        MHD_create_response_from_callback(body.length, 256 * 1024, readStream, reader, endStream);
    if (!response)
        delete reader;
    return response;
}

std::string plainText(int status) {
    const char* phrase = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
    return phrase && *phrase ? phrase : std::to_string(status);
}

} // namespace

MHD_Result HttpServer::State::admitConnection(void* cls, const sockaddr* address, socklen_t) {
    auto& state = *static_cast<State*>(cls);
    return state.addresses.admits(numericAddress(address)) ? MHD_YES : MHD_NO;
}

void HttpServer::State::watchConnection(void* cls, MHD_Connection* connection, void** context,
                                        MHD_ConnectionNotificationCode code) {
    auto& state = *static_cast<State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        state.addresses.opened(peerAddress(connection));
        *context = state.watch.add(info->connect_fd, kHeadTime);
        return;
    }
    // Only what was counted as started is counted as closed.
    if (*context) {
        state.addresses.closed(peerAddress(connection));
        state.watch.remove(static_cast<ConnectionWatch::Connection*>(*context));
        *context = nullptr;
    }
}

MHD_Result HttpServer::State::access(void* cls, MHD_Connection* connection, const char* url,
                                     const char* method, const char*, const char* data,
                                     size_t* size, void** context) {
    auto& state = *static_cast<State*>(cls);
    auto& exchange = *static_cast<Exchange*>(*context);
    // Nothing may be thrown through the library's C frames.
    try {
        if (!exchange.started) {
            exchange.started = true;
            return state.begin(connection, exchange, url, method);
        }
        if (*size != 0) {
            const std::string_view bytes(data, *size);
            *size = 0;
            return state.receive(connection, exchange, bytes);
        }
        return state.end(connection, exchange);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error: %s\n", e.what());
        HttpResponse res;
        res.status = 500;
        res.setContent(plainText(500), "text/plain");
        return state.answerAndClose(connection, exchange, res);
    }
}

MHD_Result HttpServer::State::begin(MHD_Connection* connection, Exchange& exchange, const char* url,
                                    const char* method) {
    HttpRequest& req = exchange.request;
    req.method = method;
    req.path = url;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &req.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &req.params);
    const std::string peer = peerAddress(connection);
    req.client = ClientAddress::of(peer, req.joinedHeader("X-Forwarded-For"),
                                   services.config.trustedProxies);
    req.secure = ClientAddress::fromTrustedProxy(peer, services.config.trustedProxies) &&
                 HeaderText::equalsIgnoringCase(req.header("X-Forwarded-Proto"), "https");
    warnOfUntrustedProxy(peer, req);

    // Framing a proxy in front might read differently is refused, and the connection closed.
    std::string length;
    int lengths = 0, encodings = 0;
    bool chunked = false;
    for (const auto& [name, value] : req.headers) {
        if (HeaderText::equalsIgnoringCase(name, "Content-Length")) {
            if (lengths++ > 0 && value != length)
                return refuse(connection, exchange, 400);
            length = value;
        } else if (HeaderText::equalsIgnoringCase(name, "Transfer-Encoding")) {
            ++encodings;
            chunked = HeaderText::equalsIgnoringCase(value, "chunked");
        }
    }
    if (encodings > 1 || (encodings == 1 && (!chunked || lengths > 0)))
        return refuse(connection, exchange, 400);
    uint64_t announced = 0;
    if (lengths > 0) {
        const auto [end, ec] =
            std::from_chars(length.data(), length.data() + length.size(), announced);
        if (ec == std::errc::result_out_of_range)
            return refuse(connection, exchange, 413);
        if (ec != std::errc() || end != length.data() + length.size())
            return refuse(connection, exchange, 400);
    }

    exchange.route = router.find(req);
    exchange.limit = exchange.route && exchange.route->stream
                         ? static_cast<uint64_t>(services.config.maxBodyBytes())
                         : kFormLimit;
    // An announced oversize body is refused before a byte of it is read.
    if (announced > exchange.limit)
        return refuse(connection, exchange, 413);
    if (ClientAddress::fromTrustedProxy(peer, services.config.trustedProxies)) {
        if (!forwarded.admits(req.client))
            return refuse(connection, exchange, 429);
        forwarded.opened(req.client);
        exchange.forwardedLimit = &forwarded;
    }
    if (exchange.route && exchange.route->stream)
        exchange.receiver = exchange.route->stream(req);
    if (auto* watch = watched(connection))
        ConnectionWatch::startBody(watch);
    return MHD_YES;
}

// Behind a proxy not named by --trusted-proxy every client counts as the proxy, and one
// client's wrong passwords hold back everyone: said once, as soon as it shows.
void HttpServer::State::warnOfUntrustedProxy(const std::string& peer, const HttpRequest& req) {
    if (warnedOfProxy.load(std::memory_order_relaxed) || !req.hasHeader("X-Forwarded-For") ||
        !ClientAddress::isLoopback(peer) ||
        ClientAddress::fromTrustedProxy(peer, services.config.trustedProxies) ||
        warnedOfProxy.exchange(true))
        return;
    std::fprintf(stderr,
                 "quonk-server: requests from %s carry X-Forwarded-For, but it is no "
                 "--trusted-proxy: every client behind it counts as one\n",
                 peer.c_str());
}

MHD_Result HttpServer::State::receive(MHD_Connection* connection, Exchange& exchange,
                                      std::string_view bytes) {
    exchange.received += bytes.size();
    if (auto* watch = watched(connection))
        ConnectionWatch::received(watch, bytes.size());
    if (exchange.received > exchange.limit) {
        HttpResponse res;
        res.status = 413;
        res.setContent(plainText(413), "text/plain");
        return answerAndClose(connection, exchange, res);
    }
    if (exchange.receiver) {
        if (auto early = exchange.receiver->receive(bytes))
            return answerAndClose(connection, exchange, *early);
    } else if (exchange.route) {
        exchange.form.append(bytes);
    }
    return MHD_YES;
}

MHD_Result HttpServer::State::end(MHD_Connection* connection, Exchange& exchange) {
    if (exchange.done)
        return queue(connection, exchange, std::move(*exchange.done));
    HttpRequest& req = exchange.request;
    HttpResponse res;
    try {
        if (!exchange.route) {
            res.status = 404;
            res.setContent(plainText(404), "text/plain");
        } else if (exchange.receiver) {
            exchange.receiver->finish(res);
        } else {
            if (req.header("Content-Type").starts_with("application/x-www-form-urlencoded"))
                req.addForm(exchange.form);
            if (exchange.route->inPool)
                return handOver(connection, exchange);
            exchange.route->handler(req, res);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error: %s\n", e.what());
        res = HttpResponse();
        res.status = 500;
        res.setContent(plainText(500), "text/plain");
    }
    return queue(connection, exchange, std::move(res));
}

// The connection is suspended while a worker answers, and resumed with the answer, which its
// event loop then queues; the loop serves its other connections meanwhile.
MHD_Result HttpServer::State::handOver(MHD_Connection* connection, Exchange& exchange) {
    const auto answer = [&exchange] {
        HttpResponse res;
        try {
            exchange.route->handler(exchange.request, res);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "internal error: %s\n", e.what());
            res = HttpResponse();
            res.status = 500;
            res.setContent(plainText(500), "text/plain");
        }
        exchange.done = std::move(res);
    };
    allow(connection, kWorkTime);
    MHD_suspend_connection(connection);
    if (workers->post([connection, answer] {
            answer();
            MHD_resume_connection(connection);
        }))
        return MHD_YES;
    // The server is stopping: answered here, as no connection may stay suspended.
    MHD_resume_connection(connection);
    answer();
    return queue(connection, exchange, std::move(*exchange.done));
}

MHD_Result HttpServer::State::queue(MHD_Connection* connection, const Exchange& exchange,
                                    HttpResponse res) {
    MHD_Response* response = res.file ? fileResponse(*res.file)
                             : res.stream
                                 ? streamResponse(*res.stream)
                                 : MHD_create_response_from_buffer(res.body.size(), res.body.data(),
                                                                   MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    allow(connection, transferTime(res.file     ? res.file->length
                                   : res.stream ? res.stream->length
                                                : res.body.size()));
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : res.headers) {
        // A cookie set over TLS is never sent back in the clear.
        const bool addSecure = exchange.request.secure &&
                               HeaderText::equalsIgnoringCase(name, "Set-Cookie") &&
                               value.find("; Secure") == std::string::npos;
        MHD_add_response_header(response, name.c_str(),
                                addSecure ? (value + "; Secure").c_str() : value.c_str());
    }
    if (res.close)
        MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(res.status), response);
    MHD_destroy_response(response);
    AccessLog::write(exchange.request.method, exchange.request.target, res.status);
    return queued;
}

MHD_Result HttpServer::State::refuse(MHD_Connection* connection, const Exchange& exchange,
                                     int status) {
    HttpResponse res;
    res.status = status;
    res.close = true;
    res.setContent(plainText(status), "text/plain");
    return queue(connection, exchange, std::move(res));
}

// MHD queues answers only before or after a body, so an answer in the middle of one is
// written to the socket here; the connection is closed right after.
MHD_Result HttpServer::State::answerAndClose(MHD_Connection* connection, const Exchange& exchange,
                                             const HttpResponse& res) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) {
        std::string text = "HTTP/1.1 " + std::to_string(res.status) + ' ' + plainText(res.status) +
                           "\r\nConnection: close\r\n";
        for (const auto& [name, value] : res.headers)
            text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
        const int fd = info->connect_fd;
        (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        // What already arrived is dropped, so closing does not reset the connection before
        // the client read the answer.
        char sink[16384];
        for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
    }
    AccessLog::write(exchange.request.method, exchange.request.target, res.status);
    return MHD_NO;
}

HttpServer::HttpServer(Services& services) : m_state(std::make_unique<State>(services)) {
    ApiRoutes::install(m_state->router, services);
    WebRoutes::install(m_state->router, services);
    LinkRoutes::install(m_state->router, services);
}

HttpServer::~HttpServer() {
    if (m_state->listenFd >= 0)
        ::close(m_state->listenFd);
}

int HttpServer::bind(std::string& error) {
    const ServerConfig& config = m_state->services.config;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(config.port);
    const int lookup = ::getaddrinfo(config.host.empty() ? nullptr : config.host.c_str(),
                                     port.c_str(), &hints, &found);
    if (lookup != 0) {
        error = ::gai_strerror(lookup);
        return -1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int on = 1;
    // SO_REUSEADDR only: a restart may take the port over from connections in TIME_WAIT, but
    // a second server on a port in use fails here instead of sharing the traffic.
    const bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 511) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (!ok || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    m_state->listenFd = fd;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

// The connection limit the process's file limit allows, raising its soft limit as far as
// needed and permitted; files, the database and the event loops need some besides.
unsigned connectionLimit() {
    constexpr rlim_t kOtherFiles = 256;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 256;
    if (files.rlim_cur < kConnections + kOtherFiles) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, kConnections + kOtherFiles);
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    return static_cast<unsigned>(
        std::clamp<rlim_t>(files.rlim_cur, 2 * kOtherFiles, kConnections + kOtherFiles) -
        kOtherFiles);
}

bool HttpServer::run() {
    State& state = *m_state;
    const unsigned threads = static_cast<unsigned>(state.services.config.threads);
    const unsigned connections = connectionLimit();
    state.watch.setCapacity(connections);
    state.workers = std::make_unique<WorkerPool>(kWorkers);
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, State::admitConnection, &state,
        State::access, &state, MHD_OPTION_LISTEN_SOCKET, state.listenFd,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, connections,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, kInactivitySeconds, MHD_OPTION_URI_LOG_CALLBACK,
        startExchange, nullptr, MHD_OPTION_NOTIFY_COMPLETED, endExchange, nullptr,
        MHD_OPTION_NOTIFY_CONNECTION, State::watchConnection, &state, MHD_OPTION_END);
    if (!daemon)
        return false;
    state.listenFd = -1; // MHD's now
    std::unique_lock lock(state.mutex);
    state.stopped.wait(lock, [&state] { return state.stop; });
    lock.unlock();
    // Every suspended connection is resumed before the daemon stops.
    state.workers->close();
    MHD_stop_daemon(daemon);
    state.workers.reset();
    return true;
}

void HttpServer::stop() {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
    m_state->stopped.notify_all();
}
