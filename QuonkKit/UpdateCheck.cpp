#include "QuonkKit/UpdateCheck.h"

#include "QuonkKit/ResponseText.h"

namespace UpdateCheck {

std::optional<qint64> parseBuild(const QString& text) {
    const auto number = ResponseText::parseInteger(ResponseText::trimmed(text));
    if (number && *number > 0) {
        return number;
    }
    return std::nullopt;
}

} // namespace UpdateCheck
