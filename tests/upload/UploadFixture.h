#pragma once

#include "LogCapture.h"
#include "MemoryClipboard.h"
#include "MemorySecretStore.h"
#include "RecordingAccountPrompter.h"
#include "RecordingLinkOpener.h"
#include "RecordingNotificationSink.h"
#include "RecordingSoundPlayer.h"
#include "ScriptedServer.h"

#include <QStringList>
#include <functional>
#include <memory>

class UploadCompletion;

// The upload pipeline with in-memory seams, logged in against a scripted
// server on 127.0.0.1. Every upload is answered by `upload`, the history by
// an empty list.
class UploadFixture {
public:
    UploadFixture();
    ~UploadFixture();

    // Logged in as ann@example.com with the key "key-1".
    void logIn();
    // Waits until the queue has drained.
    bool waitUntilIdle();
    // The upload requests' file names, in the order they arrived.
    QStringList uploadedNames() const;
    QList<QByteArray> uploadedBodies() const;
    int historyRequests() const;
    // "title / body" of every notification so far.
    QStringList notifications() const;
    void reset();

    std::function<std::optional<QByteArray>(const ScriptedServer::Request&)> upload;
    MemorySecretStore store;
    RecordingAccountPrompter prompter;
    RecordingNotificationSink sink;
    RecordingSoundPlayer sound;
    MemoryClipboard clipboard;
    RecordingLinkOpener opener;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<UploadCompletion> completion;
};
