#include "Router.h"

void Router::get(const std::string& path, Handler handler) {
    m_exact["GET " + path] = Route{std::move(handler), {}};
}

void Router::getMatching(const std::string& pattern, Handler handler) {
    m_patterns.push_back(Pattern{"GET", std::regex(pattern), Route{std::move(handler), {}}});
}

void Router::post(const std::string& path, Handler handler) {
    m_exact["POST " + path] = Route{std::move(handler), {}};
}

void Router::postStream(const std::string& path, StreamHandler handler) {
    m_exact["POST " + path] = Route{{}, std::move(handler)};
}

void Router::postInPool(const std::string& path, Handler handler) {
    m_exact["POST " + path] = Route{std::move(handler), {}, true};
}

const Router::Route* Router::find(HttpRequest& req) const {
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    const auto exact = m_exact.find(method + ' ' + req.path);
    if (exact != m_exact.end()) {
        req.matches = {req.path};
        return &exact->second;
    }
    for (const Pattern& pattern : m_patterns) {
        std::smatch match;
        if (pattern.method != method || !std::regex_match(req.path, match, pattern.expression))
            continue;
        req.matches.assign(match.begin(), match.end());
        return &pattern.route;
    }
    return nullptr;
}
