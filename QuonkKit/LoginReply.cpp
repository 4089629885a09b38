#include "QuonkKit/LoginReply.h"

#include "QuonkKit/ResponseText.h"

LoginReply LoginReply::parse(const QString& reply) {
    if (auto account = AuthResult::parse(reply)) {
        return loggedIn(std::move(*account));
    }
    const QString status = ResponseText::trimmed(reply);
    if (status == u"-7") {
        return of(Kind::CodeNeeded);
    }
    if (status == u"-8") {
        return of(Kind::WrongCode);
    }
    if (status == u"-9") {
        return of(Kind::TooManyCodes);
    }
    if (status == u"-10") {
        return of(Kind::SetupNeeded);
    }
    return of(Kind::WrongPassword);
}
