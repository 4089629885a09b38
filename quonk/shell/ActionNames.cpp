#include "quonk/shell/ActionNames.h"

#include <QList>
#include <utility>

namespace ActionNames {

namespace {

const QList<std::pair<QString, Action>>& table() {
    static const QList<std::pair<QString, Action>> actions{
        {QStringLiteral("capture-area"),
         {HotkeyAction::captureArea, QStringLiteral("Capture Area")}},
        {QStringLiteral("capture-window"),
         {HotkeyAction::captureWindow, QStringLiteral("Capture Window")}},
        {QStringLiteral("capture-desktop"),
         {HotkeyAction::captureDesktop, QStringLiteral("Capture Desktop")}},
        {QStringLiteral("upload-file"), {HotkeyAction::uploadFile, QStringLiteral("Upload File")}},
        {QStringLiteral("upload-clipboard"),
         {HotkeyAction::uploadClipboard, QStringLiteral("Upload Clipboard")}},
        {QStringLiteral("toggle-uploads"),
         {HotkeyAction::toggle, QStringLiteral("Disable or Enable quonking")}},
        {QStringLiteral("settings"), {std::nullopt, QStringLiteral("Settings")}},
        {QStringLiteral("retry-unsent"),
         {std::nullopt, QStringLiteral("Retry Unsent Uploads"), Command::retryUnsent}},
    };
    return actions;
}

} // namespace

QStringList all() {
    QStringList names;
    for (const auto& entry : table())
        names << entry.first;
    return names;
}

std::optional<Action> parse(const QString& name) {
    for (const auto& entry : table()) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

} // namespace ActionNames
