#pragma once

#include "QuonkKit/CustomUploader.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// One queued upload: the bytes and the name the file gets on the service.
struct Job {
    Job() = default;
    Job(QByteArray data, QString fileName, std::function<Job(Job)> prepare = {})
        : data(std::move(data)), fileName(std::move(fileName)), prepare(std::move(prepare)) {}

    QByteArray data;
    QString fileName;
    // Runs on a worker thread right before the upload and gives the job as it
    // is sent (a picture converted or re-encoded, say); absent: sent as it is.
    std::function<Job(Job)> prepare;
    // Its entry in the unsent folder, which keeps it until it is sent; empty
    // when it could not be kept.
    QString unsentId;
    // The entry being written for a newly queued job: false when it could not be.
    QFuture<bool> kept;
    // What it is, for a custom uploader; and the custom uploader it goes to,
    // chosen when it was queued (absent: quonk's service).
    CustomUploader::Kind kind = CustomUploader::Kind::File;
    std::optional<QString> destination;
    // Answers to that uploader's questions, asked once before the first attempt.
    QHash<QString, QString> answers;
};
