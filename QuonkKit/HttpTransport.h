#pragma once

#include "QuonkKit/HttpRequest.h"

#include <QCoroTask>

// The one HTTP transport of the client: libcurl on a worker thread, so that
// the caller's thread never blocks and large bodies go out at the wire's speed.
// It follows redirections by RedirectRule only, caps the reply at the
// request's limit, and ends a request that stalls for `timeout` or outlives
// its `deadline`. Proxies: the system's settings as Qt reads them, else
// libcurl's environment variables. SSL_CERT_FILE and SSL_CERT_DIR name other
// trusted certificates, as for OpenSSL's own tools.
namespace HttpTransport {

// The final response, whatever its status. Throws TransportError for the
// transport's failures: connection, time-out, deadline, cancellation, a
// refused redirection, an oversized reply, an unreadable body or sink.
QCoro::Task<HttpResponse> send(HttpRequest request);

} // namespace HttpTransport
