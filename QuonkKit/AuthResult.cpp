#include "QuonkKit/AuthResult.h"

#include "QuonkKit/QuonkError.h"
#include "QuonkKit/ResponseText.h"

std::optional<AuthResult> AuthResult::parse(const QString& reply) {
    const QStringList pieces = ResponseText::split(ResponseText::trimmed(reply), u',');
    const auto number = ResponseText::parseInteger(pieces[0]);
    if (!number) {
        throw QuonkError::unexpectedResponse(reply);
    }
    if (*number < 0 || pieces.size() < 2 || pieces[1].isEmpty()) {
        return std::nullopt;
    }
    AuthResult result;
    result.accountType = *number;
    result.apiKey = pieces[1];
    result.expiry =
        pieces.size() >= 3 && !pieces[2].isEmpty() ? pieces[2] : QStringLiteral("Never");
    if (pieces.size() >= 4) {
        result.usage = ResponseText::parseInteger(pieces[3]).value_or(0);
    }
    return result;
}
