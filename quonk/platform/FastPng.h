#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// PNG for screenshots, where the time to the link matters more than a few
// per cent of size: the upload pipeline recompresses or converts anyway.
namespace FastPng {

std::optional<QByteArray> encode(const QImage& image);

} // namespace FastPng
