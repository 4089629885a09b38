#include "quonk/editor/MarkModel.h"

#include "quonk/editor/ImageFilters.h"
#include "quonk/editor/MarkPainter.h"

#include <QPainter>
#include <QUndoCommand>

namespace {

// One step: the whole state before and after. States are small (a few marks;
// patches are shared pictures), so undo needs no inverse of each change.
class EditStep : public QUndoCommand {
public:
    EditStep(MarkModel& model, const QString& text, MarkModel::State before, MarkModel::State after,
             QRectF dirty)
        : QUndoCommand(text), m_model(model), m_before(std::move(before)),
          m_after(std::move(after)), m_dirty(dirty) {}

    void undo() override { m_model.apply(m_before, m_dirty); }
    void redo() override { m_model.apply(m_after, m_dirty); }

private:
    MarkModel& m_model;
    MarkModel::State m_before;
    MarkModel::State m_after;
    QRectF m_dirty;
};

} // namespace

MarkModel::MarkModel(QImage capture, QObject* parent)
    : QObject(parent), m_capture(std::move(capture)), m_state{{}, m_capture.rect()} {}

void MarkModel::prepare(Mark& mark) const {
    if (mark.kind == Mark::Kind::pixelate)
        mark.patch = ImageFilters::pixelate(m_capture, mark.pixelRect());
    else if (mark.kind == Mark::Kind::blur)
        mark.patch = ImageFilters::blur(m_capture, mark.pixelRect());
}

void MarkModel::push(const QString& text, State after, QRectF dirty) {
    m_undo.push(new EditStep(*this, text, m_state, std::move(after), dirty));
}

void MarkModel::add(Mark mark) {
    prepare(mark);
    State after = m_state;
    const QRectF dirty = mark.bounds();
    after.marks.append(std::move(mark));
    push(tr("Add"), std::move(after), dirty);
}

void MarkModel::replace(qsizetype index, Mark mark) {
    if (index < 0 || index >= m_state.marks.size())
        return;
    if (mark.isFilter() && mark.pixelRect() != m_state.marks.at(index).pixelRect())
        prepare(mark);
    State after = m_state;
    const QRectF dirty = mark.bounds().united(after.marks.at(index).bounds());
    after.marks[index] = std::move(mark);
    push(tr("Change"), std::move(after), dirty);
}

void MarkModel::remove(qsizetype index) {
    if (index < 0 || index >= m_state.marks.size())
        return;
    State after = m_state;
    const QRectF dirty = after.marks.takeAt(index).bounds();
    push(tr("Delete"), std::move(after), dirty);
}

void MarkModel::setCrop(QRect area) {
    const QRect kept = area.normalized().intersected(m_state.crop);
    if (kept.isEmpty() || kept == m_state.crop)
        return;
    State after = m_state;
    after.crop = kept;
    push(tr("Crop"), std::move(after), QRectF(m_capture.rect()));
}

void MarkModel::apply(const State& state, QRectF dirty) {
    const bool cropChanged = state.crop != m_state.crop;
    m_state = state;
    emit changed(cropChanged ? QRectF(m_capture.rect()) : dirty);
}

int MarkModel::nextStep() const {
    int last = 0;
    for (const Mark& mark : m_state.marks)
        if (mark.kind == Mark::Kind::step)
            last = std::max(last, mark.number);
    return last + 1;
}

qsizetype MarkModel::markAt(QPointF point) const {
    for (qsizetype i = m_state.marks.size() - 1; i >= 0; --i)
        if (m_state.marks.at(i).hits(point))
            return i;
    return -1;
}

QImage MarkModel::render() const {
    QImage picture = m_capture.copy(m_state.crop);
    if (m_state.marks.isEmpty())
        return picture;
    const QImage::Format format = picture.format();
    // Painting needs a format QPainter draws into; the pixels no mark touches are copied unchanged.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32 &&
        picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32);
    {
        QPainter painter(&picture);
        painter.translate(-m_state.crop.topLeft());
        for (const Mark& mark : m_state.marks)
            MarkPainter::paint(painter, mark);
    }
    if (picture.format() != format)
        picture.convertTo(format);
    return picture;
}
