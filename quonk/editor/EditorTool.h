#pragma once

#include "quonk/editor/Mark.h"

#include <QChar>
#include <QList>
#include <QString>
#include <optional>

// The editor's tools, each with the one letter that picks it.
enum class EditorTool {
    select,
    arrow,
    line,
    rectangle,
    ellipse,
    pen,
    highlighter,
    text,
    step,
    pixelate,
    blur,
    crop
};

struct EditorToolInfo {
    EditorTool tool;
    QChar key;
    // What the tooltip and a screen reader call it.
    QString name;
    // A freedesktop icon name.
    QString icon;
    // The mark the tool draws, if it draws one.
    std::optional<Mark::Kind> draws;
};

namespace EditorTools {

// In the toolbar's order.
const QList<EditorToolInfo>& all();
const EditorToolInfo& info(EditorTool tool);

} // namespace EditorTools
