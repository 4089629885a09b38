#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Takes a request body as it arrives, for bodies too large to hold in memory.
class BodyReceiver {
public:
    virtual ~BodyReceiver() = default;
    // The next bytes of the body. An answer returned here is sent at once, the connection is
    // closed and the rest of the body is never read.
    virtual std::optional<HttpResponse> receive(std::string_view bytes) = 0;
    // The whole body has arrived.
    virtual void finish(HttpResponse& res) = 0;
};

// Maps method and path to the code that answers. Plain paths are looked up directly; patterns
// (regular expressions over the whole path) are tried in the order they were added.
class Router {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    using StreamHandler = std::function<std::unique_ptr<BodyReceiver>(const HttpRequest&)>;

    struct Route {
        Handler handler;      // the body, if any, is a form read into the request first
        StreamHandler stream; // or: the body goes to a receiver as it arrives
        bool inPool = false;  // the handler runs on a worker, off the event loop
    };

    // GET routes answer HEAD too; the HTTP layer leaves the body out.
    void get(const std::string& path, Handler handler);
    void getMatching(const std::string& pattern, Handler handler);
    void post(const std::string& path, Handler handler);
    void postStream(const std::string& path, StreamHandler handler);
    // A form POST whose handler takes long enough to hold up other requests.
    void postInPool(const std::string& path, Handler handler);

    // The route for the request's method and path, with the pattern's captures in
    // req.matches; nullptr when none fits.
    const Route* find(HttpRequest& req) const;

private:
    struct Pattern {
        std::string method;
        std::regex expression;
        Route route;
    };

    std::unordered_map<std::string, Route> m_exact; // "METHOD path"
    std::vector<Pattern> m_patterns;
};
