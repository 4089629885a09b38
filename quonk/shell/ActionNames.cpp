#include "quonk/shell/ActionNames.h"

#include <QList>
#include <utility>

namespace ActionNames {

namespace {

const QList<std::pair<QString, Action>>& table() {
    static const QList<std::pair<QString, Action>> actions{
        {QStringLiteral("capture-area"), {HotkeyAction::captureArea}},
        {QStringLiteral("capture-window"), {HotkeyAction::captureWindow}},
        {QStringLiteral("capture-desktop"), {HotkeyAction::captureDesktop}},
        {QStringLiteral("upload-file"), {HotkeyAction::uploadFile}},
        {QStringLiteral("upload-clipboard"), {HotkeyAction::uploadClipboard}},
        {QStringLiteral("toggle-uploads"), {HotkeyAction::toggle}},
        {QStringLiteral("settings"), {std::nullopt}},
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
