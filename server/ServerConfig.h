#pragma once

#include "Account.h"
#include "Storage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Everything the command line can set. Defaults suit one user on one machine.
struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 8917;
    std::filesystem::path dataDir;
    // Metadata: a SQLite file or postgresql://…; empty means quonk.sqlite3 in the data folder.
    std::string database;
    // Where links point; empty means http://HOST:PORT (set it when behind a TLS proxy).
    std::string publicUrl;
    int64_t maxUploadBytes = 100LL * 1024 * 1024;
    // Storage per account type; types not listed get type 0's quota.
    std::map<int64_t, int64_t> quotaBytes = {
        {0, 2LL << 30}, {1, 50LL << 30}, {2, 50LL << 30}, {9, 500LL << 30}};
    // Extensions accepted for upload; empty means any.
    std::set<std::string> acceptedTypes;
    // Uploads are refused (as over quota) when they would leave less free space than this.
    int64_t diskReserveBytes = 64LL * 1024 * 1024;
    int historyLimit = 10;
    int threads = 16;
    bool demo = false;
    // Whether anyone may create an account on the web; unset: only a demo server is open.
    std::optional<bool> registrationOpen;
    int registrationsPerClient = 3; // a day, per client address
    int hashesPerMinute = 30;       // password hashes an anonymous client address may cause
    // Proxies whose X-Forwarded-For names the client (numeric addresses as the server sees them).
    std::set<std::string> trustedProxies;
    // Where uploads live: file:DIR or s3://BUCKET[/PREFIX]; empty means file:DATA.
    std::string storage;
    std::string s3Endpoint;
    std::string s3Region;

    bool registrationIsOpen() const { return registrationOpen.value_or(demo); }

    int64_t quotaFor(int64_t accountType) const;
    // A lapsed paid account keeps its type number but gets the free quota.
    int64_t quotaFor(const Account& account, int64_t now) const;
    // The largest request body: the largest file plus room for the form around it.
    int64_t maxBodyBytes() const { return maxUploadBytes + 64 * 1024; }
    std::string linkBase() const;
    std::string databaseUrl() const;
    // PostgreSQL connections of this process: enough for the workers that wait on the database.
    int databaseConnections() const { return std::clamp((threads + 1) / 2, 2, 16); }
    Storage::Options storageOptions() const;
};

// The result of reading argv: the configuration, and the admin command words if any.
struct CommandLine {
    ServerConfig config;
    std::vector<std::string> command;
    std::string error; // non-empty when the arguments make no sense
    bool help = false;
    // Whether --data (or data in the settings file) named the data folder.
    bool dataGiven = false;

    static CommandLine parse(int argc, char** argv);
    static const char* usage();
};
