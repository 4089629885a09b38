#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <optional>

// PNG for screenshots, where the time to the link matters more than a few
// per cent of size: the upload pipeline recompresses or converts anyway.
namespace FastPng {

std::optional<QByteArray> encode(const QImage& image);
// The same on a worker thread: a 4K screen takes long enough to stall the tray.
QCoro::Task<std::optional<QByteArray>> encodeElsewhere(QImage image);

} // namespace FastPng
