#include "QuonkKit/ImageSniffer.h"

namespace ImageSniffer {

bool isAccepted(const QByteArray& data) {
    const QByteArray head = data.left(12);
    static const QByteArray signatures[] = {
        QByteArray("\x89PNG\r\n\x1a\n", 8),
        QByteArray("\xff\xd8\xff", 3),
        QByteArray("GIF87a"),
        QByteArray("GIF89a"),
    };
    for (const QByteArray& signature : signatures) {
        if (head.startsWith(signature)) {
            return true;
        }
    }
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

} // namespace ImageSniffer
