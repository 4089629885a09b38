#pragma once

#include "Accounts.h"
#include "Database.h"
#include "DraftLedger.h"
#include "FailedAttempts.h"
#include "HashBudget.h"
#include "RateLimits.h"
#include "ServerConfig.h"
#include "Storage.h"
#include "Thumbnailer.h"
#include "UploadIntents.h"
#include "UploadTokens.h"
#include "Uploads.h"
#include "WebLogins.h"
#include "WebSessions.h"

#include <filesystem>

// The server's long-lived parts over one data folder and one storage, shared by the routes and
// admin commands.
struct Services {
    explicit Services(const ServerConfig& config);

    ServerConfig config;
    Database db;
    Accounts accounts;
    Uploads uploads;
    UploadTokens uploadTokens;
    UploadIntents intents;
    FailedAttempts attempts;
    WebSessions sessions;
    RateLimits rates;
    HashBudget hashes;
    WebLogins webLogins;
    Storage storage;
    ObjectStore& files;
    Thumbnailer thumbnails;
    DraftLedger drafts;
};

// Unix seconds now; one place so every check reads the same clock.
int64_t unixNow();
