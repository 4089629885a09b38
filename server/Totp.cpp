#include "Totp.h"

#include "Base32.h"
#include "Secrets.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QUrl>

namespace Totp {

int64_t stepAt(int64_t unixSeconds) {
    return unixSeconds / kStepSeconds;
}

std::string code(std::string_view secret, int64_t step, int digits) {
    QByteArray counter(8, '\0');
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<char>(step & 0xff);
        step >>= 8;
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(
        counter, QByteArray(secret.data(), secret.size()), QCryptographicHash::Sha1);
    const int offset = mac[mac.size() - 1] & 0x0f;
    const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                            (static_cast<uint32_t>(mac[offset + 1] & 0xff) << 16) |
                            (static_cast<uint32_t>(mac[offset + 2] & 0xff) << 8) |
                            static_cast<uint32_t>(mac[offset + 3] & 0xff);
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string text = std::to_string(binary % modulus);
    return std::string(digits - text.size(), '0') + text;
}

std::optional<int64_t> matchingStep(std::string_view secret, std::string_view candidate,
                                    int64_t unixSeconds) {
    const int64_t now = stepAt(unixSeconds);
    for (int64_t step : {now - 1, now, now + 1}) {
        if (Secrets::equal(code(secret, step), candidate))
            return step;
    }
    return std::nullopt;
}

std::string otpauthUri(std::string_view issuer, std::string_view account, std::string_view secret) {
    const auto escape = [](std::string_view text) {
        return QUrl::toPercentEncoding(QString::fromUtf8(text.data(), text.size())).toStdString();
    };
    return "otpauth://totp/" + escape(issuer) + ":" + escape(account) +
           "?secret=" + Base32::encode(secret) + "&issuer=" + escape(issuer) +
           "&algorithm=SHA1&digits=6&period=30";
}

} // namespace Totp
