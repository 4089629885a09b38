#include "ReplyText.h"

#include <cstdio>
#include <ctime>

namespace ReplyText {

std::string status(int code) {
    return std::to_string(code);
}

std::string login(int64_t accountType, const std::string& apiKey, const std::string& expiry,
                  int64_t usage) {
    return std::to_string(accountType) + ',' + apiKey + ',' + (expiry.empty() ? "Never" : expiry) +
           ',' + std::to_string(usage);
}

std::string upload(const std::string& url, int64_t id, int64_t usage) {
    return "0," + url + ',' + std::to_string(id) + ',' + std::to_string(usage);
}

std::string history(const std::vector<HistoryLine>& newestFirst) {
    std::string out = "0\n";
    for (const HistoryLine& line : newestFirst) {
        out += std::to_string(line.id) + ',' + timestamp(line.uploadedAt) + ',' + line.url + ',' +
               line.fileName + ',' + std::to_string(line.views) + ',' + std::to_string(line.size) +
               '\n';
    }
    return out;
}

std::string timestamp(int64_t unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace ReplyText
