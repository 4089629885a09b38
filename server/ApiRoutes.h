#pragma once

namespace httplib {
class Server;
struct Request;
} // namespace httplib
struct Services;

// POST /api/{auth,up,hist,del,thumb,warm}: form fields in, plain reply text out (ReplyText).
namespace ApiRoutes {

void install(httplib::Server& server, Services& services);

// Called before the body of a request is read. The library would run its own multipart parser
// over an upload body; moving the Content-Type aside makes it hand over the raw bytes instead.
void beforeBody(httplib::Request& req);

} // namespace ApiRoutes
