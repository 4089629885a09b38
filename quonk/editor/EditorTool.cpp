#include "quonk/editor/EditorTool.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace EditorTools {

const QList<EditorToolInfo>& all() {
    using Kind = Mark::Kind;
    static const QList<EditorToolInfo> tools{
        {EditorTool::select, u'S', u"Select"_s, u"edit-select"_s, std::nullopt},
        {EditorTool::arrow, u'A', u"Arrow"_s, u"draw-arrow"_s, Kind::arrow},
        {EditorTool::line, u'L', u"Line"_s, u"draw-line"_s, Kind::line},
        {EditorTool::rectangle, u'R', u"Rectangle"_s, u"draw-rectangle"_s, Kind::rectangle},
        {EditorTool::ellipse, u'E', u"Ellipse"_s, u"draw-ellipse"_s, Kind::ellipse},
        {EditorTool::pen, u'F', u"Pen"_s, u"draw-freehand"_s, Kind::pen},
        {EditorTool::highlighter, u'H', u"Highlighter"_s, u"draw-highlight"_s, Kind::highlighter},
        {EditorTool::text, u'T', u"Text"_s, u"draw-text"_s, Kind::text},
        {EditorTool::step, u'N', u"Numbered step"_s, u"format-list-ordered"_s, Kind::step},
        {EditorTool::pixelate, u'P', u"Pixelate"_s, u"view-private"_s, Kind::pixelate},
        {EditorTool::blur, u'B', u"Blur"_s, u"blurfx"_s, Kind::blur},
        {EditorTool::crop, u'C', u"Crop"_s, u"transform-crop"_s, std::nullopt},
    };
    return tools;
}

const EditorToolInfo& info(EditorTool tool) {
    const auto found = std::ranges::find(all(), tool, &EditorToolInfo::tool);
    Q_ASSERT(found != all().end());
    return *found;
}

} // namespace EditorTools
