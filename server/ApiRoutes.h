#pragma once

class Router;
struct Services;

// POST /api/{auth,up,hist,del,thumb,warm,weblogin}: form fields in, plain reply text out
// (ReplyText).
namespace ApiRoutes {

void install(Router& router, Services& services);

} // namespace ApiRoutes
