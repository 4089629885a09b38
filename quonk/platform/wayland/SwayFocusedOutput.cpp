#include "quonk/platform/wayland/SwayFocusedOutput.h"

#include <QJsonArray>
#include <QJsonObject>

QCoro::Task<std::optional<QString>> SwayFocusedOutput::name() {
    const std::optional<QJsonDocument> outputs = co_await m_ipc.request(SwayIpc::getOutputs);
    if (!outputs)
        co_return std::nullopt;
    for (const QJsonValue& output : outputs->array()) {
        if (output[QStringLiteral("focused")].toBool())
            co_return output[QStringLiteral("name")].toString();
    }
    co_return std::nullopt;
}
