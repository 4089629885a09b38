#pragma once

#include "Accounts.h"
#include "Database.h"
#include "FailedAttempts.h"
#include "FileStore.h"
#include "ServerConfig.h"
#include "Thumbnailer.h"
#include "Uploads.h"
#include "WebSessions.h"

#include <filesystem>

// The server's long-lived parts over one data folder, shared by the routes and admin commands.
struct Services {
    explicit Services(const ServerConfig& config);

    ServerConfig config;
    Database db;
    Accounts accounts;
    Uploads uploads;
    FailedAttempts attempts;
    WebSessions sessions;
    FileStore files;
    Thumbnailer thumbnails;
    std::filesystem::path releaseDir;
};

// Unix seconds now; one place so every check reads the same clock.
int64_t unixNow();
