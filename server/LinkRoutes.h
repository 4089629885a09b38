#pragma once

namespace httplib {
class Server;
}
struct Services;

// GET /<code> (an upload's public link, one view per request) and /dl/quonk-mac.{txt,zip,zip.sig}.
namespace LinkRoutes {

void install(httplib::Server& server, Services& services);

} // namespace LinkRoutes
