#pragma once

#include "quonk/editor/EditorTool.h"
#include "quonk/editor/Mark.h"

// The colour, width, text size, fill and text box each tool draws with, kept
// in the preferences so that the next editor starts with them.
namespace ToolStyles {

Mark defaultStyle(EditorTool tool);
// The stored look, or the default where none is stored or it cannot be read.
Mark load(EditorTool tool);
void save(EditorTool tool, const Mark& style);

} // namespace ToolStyles
