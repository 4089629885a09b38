#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class AlertPresenter;

// "Test Upload" of the Destinations settings: a small picture made for the
// purpose, sent straight to one destination, outside the queue (no unsent
// entry, clipboard or notification), to show whether the destination works.
namespace TestUpload {

struct Result {
    bool succeeded = false;
    // The link, or what went wrong.
    QString text;
};

// The picture sent: a 64×64 PNG.
QByteArray picture();

// Sends it to the custom uploader of that name, or to quonk's service
// (absent), which needs a login. A custom uploader's questions are asked
// through `alerts`. Texts quote hosts' replies without the uploader's keys.
QCoro::Task<Result> send(std::optional<QString> destination, AlertPresenter* alerts);

} // namespace TestUpload
