#pragma once

class Router;
struct Services;

// GET /<code> (an upload's public link, one view per request) and /dl/quonk-mac.{txt,zip,zip.sig}.
namespace LinkRoutes {

void install(Router& router, Services& services);

} // namespace LinkRoutes
