#include "Services.h"

#include <algorithm>
#include <chrono>
#include <thread>

static const std::filesystem::path& prepared(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return dir;
}

// The data folder is made first: it holds the SQLite file when there is one.
static std::string databaseUrl(const ServerConfig& config) {
    prepared(config.dataDir);
    return config.databaseUrl();
}

Services::Services(const ServerConfig& config)
    : config(config), db(databaseUrl(config), config.databaseConnections()), accounts(db),
      uploads(db), uploadTokens(db), intents(db), attempts(db), sessions(db), rates(db),
      hashes(rates, config.hashesPerMinute,
             static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))),
      webLogins(db), storage(Storage::open(config.storageOptions())), files(*storage.files),
      thumbnails(*storage.thumbs) {}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
