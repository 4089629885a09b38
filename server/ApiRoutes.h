#pragma once

namespace httplib {
class Server;
}
struct Services;

// POST /api/{auth,up,hist,del,thumb,warm}: form fields in, plain reply text out (ReplyText).
namespace ApiRoutes {

void install(httplib::Server& server, Services& services);

} // namespace ApiRoutes
