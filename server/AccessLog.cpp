#include "AccessLog.h"

#include <cstdio>

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
}

} // namespace

namespace AccessLog {

std::string line(std::string_view method, std::string_view target, int status) {
    std::string out;
    appendEscaped(out, method);
    out += ' ';
    appendEscaped(out, target.substr(0, target.find('?')));
    out += ' ';
    out += std::to_string(status);
    out += '\n';
    return out;
}

void write(std::string_view method, std::string_view target, int status) {
    const std::string text = line(method, target, status);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace AccessLog
