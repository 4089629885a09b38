#pragma once

#include "quonk/editor/EditorTool.h"
#include "quonk/editor/Mark.h"

#include <QWidget>
#include <optional>

class MarkModel;

// The capture at one device pixel per screen pixel, with its marks; the pointer
// and the keys draw, select, move, resize and delete marks (Space places one,
// the arrow keys move it, Delete removes it). Changes go to the
// model; only the parts that change are painted again.
class EditorCanvas : public QWidget {
    Q_OBJECT
public:
    explicit EditorCanvas(MarkModel& model, QWidget* parent = nullptr);

    void setTool(EditorTool tool);
    EditorTool tool() const { return m_tool; }
    // The look of the marks the tools draw next, and of the text being typed.
    void setStyle(const Mark& style);
    bool isEditingText() const { return m_text.has_value(); }
    // Ends typing, keeping the text unless it is empty.
    void commitText();
    qsizetype selected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Drag { none, draw, move, resize, crop };

    QPointF toImage(QPointF point) const;
    QRect toWidget(QRectF area) const;
    void repaint(QRectF area);
    void repaintDraft(const Mark& before);
    void modelChanged(QRectF dirty);
    void placeAt(QPointF point);
    // Space: the tool's mark in the middle of the picture, selected.
    void placeByKey();
    void nudge(QPointF offset);
    bool typeText(QKeyEvent* event);
    Mark styled(Mark::Kind kind, QPointF point) const;

    MarkModel& m_model;
    EditorTool m_tool = EditorTool::rectangle;
    Mark m_style;
    Drag m_drag = Drag::none;
    std::optional<Mark> m_draft;
    std::optional<Mark> m_text;
    QPointF m_dragFrom;
    qsizetype m_selected = -1;
    // The handle a resize drags.
    qsizetype m_handle = -1;
};
