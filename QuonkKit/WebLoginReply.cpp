#include "QuonkKit/WebLoginReply.h"

#include "QuonkKit/FormEncoding.h"
#include "QuonkKit/QuonkError.h"
#include "QuonkKit/ResponseText.h"

#include <algorithm>

WebLoginReply WebLoginReply::parse(const QString& reply) {
    const QString text = ResponseText::trimmed(reply);
    if (text == u"-1") {
        return {Kind::KeyRefused, {}};
    }
    const bool printable = std::all_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
    if (text.isEmpty() || text.startsWith(u'-') || !printable) {
        throw QuonkError::unexpectedResponse(reply);
    }
    return {Kind::Token, text};
}

QString WebLoginReply::address(const QString& webURL) const {
    return webURL + QStringLiteral("/login/go/?t=") + FormEncoding::escape(token);
}
