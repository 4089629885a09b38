#include "quonk/editor/ToolStyles.h"

#include "quonk/core/Prefs.h"

#include <QStringList>

namespace ToolStyles {

namespace {

QString key(EditorTool tool) {
    return QString::fromLatin1(Prefs::Key::editorStyle) + u'.' + EditorTools::info(tool).key;
}

} // namespace

Mark defaultStyle(EditorTool tool) {
    Mark style;
    style.colour = tool == EditorTool::highlighter ? QColor(255, 230, 0) : QColor(230, 30, 30);
    style.width = tool == EditorTool::highlighter ? 5 : 4;
    style.fontSize = tool == EditorTool::step ? 20 : 24;
    return style;
}

// "#rrggbb (or #aarrggbb) width fontSize filled textBox", e.g. "#e61e1e 4 24 0 1".
Mark load(EditorTool tool) {
    Mark style = defaultStyle(tool);
    const QStringList fields = Prefs::string(key(tool)).value_or(QString()).split(u' ');
    if (fields.size() != 5)
        return style;
    const QColor colour = QColor::fromString(fields.at(0));
    bool widthRead = false;
    bool fontRead = false;
    const int width = fields.at(1).toInt(&widthRead);
    const int fontSize = fields.at(2).toInt(&fontRead);
    if (!colour.isValid() || !widthRead || !fontRead || width < 1 || width > 40 || fontSize < 8 ||
        fontSize > 144)
        return style;
    style.colour = colour;
    style.width = width;
    style.fontSize = fontSize;
    style.filled = fields.at(3) == u'1';
    style.textBox = fields.at(4) == u'1';
    return style;
}

void save(EditorTool tool, const Mark& style) {
    const QString text =
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(style.colour.name(style.colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb))
            .arg(int(style.width))
            .arg(style.fontSize)
            .arg(style.filled ? 1 : 0)
            .arg(style.textBox ? 1 : 0);
    Prefs::set(key(tool), text);
}

} // namespace ToolStyles
