#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plain-text reply grammar of the API: comma-separated fields, one record per line.
// Callers make sure no field but a history file name holds a comma, and none a line break.
namespace ReplyText {

// The reply statuses; -1 also answers a wrong password and -2 anything unreadable.
enum Status {
    KeyRefused = -1,
    Malformed = -2,
    ChecksumMismatch = -3,
    OverQuota = -4,
    TypeRefused = -5,
    TooLarge = -6,
    CodeNeeded = -7,
    WrongCode = -8,
    TooManyCodes = -9,
    SetupNeeded = -10,
};

struct HistoryLine {
    int64_t id;
    int64_t uploadedAt; // Unix seconds, written as UTC "YYYY-MM-DD HH:MM:SS"
    std::string url;
    std::string fileName;
    int64_t views;
    int64_t size;
};

std::string status(int code);
std::string login(int64_t accountType, const std::string& apiKey, const std::string& expiry,
                  int64_t usage);
std::string upload(const std::string& url, int64_t id, int64_t usage);
std::string history(const std::vector<HistoryLine>& newestFirst);

std::string timestamp(int64_t unixSeconds);

} // namespace ReplyText
