#pragma once

#include <set>
#include <string>
#include <string_view>

// The key under which the server counts what one client does. An IPv6 client usually holds a
// whole /64, so it counts as one; an IPv4-mapped address counts as the IPv4 address.
namespace ClientAddress {

// `peer` is the numeric address of the connection; text that is no address gives itself.
std::string key(std::string_view peer);

// Whether `peer` is this machine: where a reverse proxy usually connects from.
bool isLoopback(std::string_view peer);

// Whether the connection comes from one of `trustedProxies`, whose forwarding headers count.
bool fromTrustedProxy(std::string_view peer, const std::set<std::string>& trustedProxies);

// The key of the client itself: behind one of `trustedProxies` (numeric addresses), the
// address that proxy appended last to X-Forwarded-For (`forwardedFor`: all of its lines,
// joined with commas), or the proxy's own when that is no address; anyone else's header is
// ignored.
std::string of(std::string_view peer, std::string_view forwardedFor,
               const std::set<std::string>& trustedProxies);

} // namespace ClientAddress
