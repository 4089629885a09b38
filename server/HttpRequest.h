#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as the routes see it, whatever library received it.
struct HttpRequest {
    std::string method;
    std::string path;   // percent-decoded, without the query
    std::string target; // as received, query included
    std::vector<std::pair<std::string, std::string>> headers;
    // Query fields first, then the fields of a form body, all decoded.
    std::vector<std::pair<std::string, std::string>> params;
    // Who sent it, as the ClientAddress key that per-client limits count under.
    std::string client;
    // The client reached the server over TLS (X-Forwarded-Proto of a trusted proxy).
    bool secure = false;
    // What the route pattern captured; [0] is the whole path.
    std::vector<std::string> matches;

    // The first value of a header (names compare without case); empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Every value of a header, joined with commas as if sent on one line.
    std::string joinedHeader(std::string_view name) const;
    // The first value of a field; empty when absent.
    std::string param(std::string_view name) const;
    bool hasParam(std::string_view name) const;

    // Adds the fields of an application/x-www-form-urlencoded text to params.
    void addForm(std::string_view form);
};
