#include "quonk/shell/ActionNames.h"

#include <QList>
#include <utility>

namespace ActionNames {

namespace {

// The commands with a hot key come from the action table.
const QList<std::pair<QString, Action>>& table() {
    static const QList<std::pair<QString, Action>> actions = [] {
        QList<std::pair<QString, Action>> list;
        for (const HotkeyAction action : HotkeyActions::inCommandOrder()) {
            const HotkeyActionInfo& info = HotkeyActions::info(action);
            list.append({info.commandName, {action, info.commandTitle}});
        }
        list.append({QStringLiteral("settings"), {std::nullopt, QStringLiteral("Settings")}});
        list.append({QStringLiteral("retry-unsent"),
                     {std::nullopt, QStringLiteral("Retry Unsent Uploads"), Command::retryUnsent}});
        return list;
    }();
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
