#pragma once

class Router;
struct Services;

// The browser pages: register, log in (also through the client's sign-in link, ?t= or ?k=, which
// only ever leads to a page whose form signs in), reset a password, and the account page with
// uploads, a new API key, two-factor set-up and the custom uploader files of upload tokens. Forms
// carry a CSRF token that must equal the one in a cookie the page set (double submit), on top of
// SameSite cookies.
namespace WebRoutes {

void install(Router& router, Services& services);

} // namespace WebRoutes
