#pragma once

#include "QuonkKit/QuonkError.h"

#include <QUrl>
#include <optional>

// When the transport follows a redirection: only to the same scheme, host and
// port, at most `limit` times in a row, and a request with a body only on 307
// and 308 (which send the body again); 301, 302 and 303 would turn it into a
// GET without its body.
namespace RedirectRule {

constexpr int limit = 5;

// Whether a status is a redirection the transport acts on.
bool isRedirect(int status);

// Empty when redirection number `count` (from 1) of a request, answered with
// `status`, may go from `from` to `to`; else the error that ends the request.
std::optional<TransportError> check(const QUrl& from, const QUrl& to, int status, bool hasBody,
                                    int count);

} // namespace RedirectRule
