#include "QuonkKit/UploadResult.h"

#include "QuonkKit/ResponseText.h"

UploadResult UploadResult::parse(const QString& reply) {
    const QStringList pieces = ResponseText::split(ResponseText::trimmed(reply), u',');
    UploadResult result;
    result.status = ResponseText::parseInteger(pieces[0]).value_or(-2);
    if (pieces.size() >= 2) {
        result.url = pieces[1];
    }
    if (pieces.size() >= 3) {
        result.id = ResponseText::parseInteger(pieces[2]);
    }
    if (pieces.size() >= 4) {
        result.usage = ResponseText::parseInteger(pieces[3]);
    }
    return result;
}
