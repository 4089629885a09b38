#pragma once

#include <QString>

// The answer to a request for a web-login token: a short-lived, single-use
// token that signs the browser in without the API key in the address.
struct WebLoginReply {
    enum class Kind {
        Token,
        KeyRefused,
        // The server does not know the operation: use the key address instead.
        NotOffered
    };

    Kind kind = Kind::NotOffered;
    // Present exactly for Token.
    QString token;

    // "-1" is a refused key; any other text of printable ASCII characters
    // without spaces is the token. Throws QuonkError::unexpectedResponse else.
    static WebLoginReply parse(const QString& reply);

    // The page that signs the browser in with the token: webURL + "/login/go/?t=" + token.
    QString address(const QString& webURL) const;

    friend bool operator==(const WebLoginReply&, const WebLoginReply&) = default;
};
