#pragma once

#include "quonk/editor/Mark.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QUndoStack>

// A capture and what the user did to it: the marks, bottom to top, and the crop.
// Every change is one step of the undo stack. No widgets: the editor shows it.
class MarkModel : public QObject {
    Q_OBJECT
public:
    struct State {
        QList<Mark> marks;
        QRect crop;
    };

    explicit MarkModel(QImage capture, QObject* parent = nullptr);

    const QImage& capture() const { return m_capture; }
    const QList<Mark>& marks() const { return m_state.marks; }
    // The part of the capture that is kept: all of it until a crop.
    QRect crop() const { return m_state.crop; }
    QUndoStack& undoStack() { return m_undo; }
    bool hasEdits() const { return !m_state.marks.isEmpty() || m_state.crop != m_capture.rect(); }

    // A filter mark gets its patch here, from the capture under it.
    void add(Mark mark);
    void replace(qsizetype index, Mark mark);
    void remove(qsizetype index);
    // Clipped to the current crop; an empty rectangle does nothing.
    void setCrop(QRect area);
    // The number the next numbered step shows.
    int nextStep() const;
    // The topmost mark at a point, or -1.
    qsizetype markAt(QPointF point) const;

    // The picture as it leaves: the capture with the marks, cropped, at the
    // capture's own pixels and format.
    QImage render() const;

    // Used by the undo commands.
    void apply(const State& state, QRectF dirty);

signals:
    // A part of the capture (in its pixels) looks different; everything when the crop changed.
    void changed(QRectF dirty);

private:
    void push(const QString& text, State after, QRectF dirty);
    void prepare(Mark& mark) const;

    QImage m_capture;
    State m_state;
    QUndoStack m_undo;
};
