#include "quonk/editor/EditorCanvas.h"

#include "quonk/editor/MarkModel.h"
#include "quonk/editor/MarkPainter.h"

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A drag shorter than this (in device pixels) is a click.
constexpr qreal minimumDrag = 3;
// In logical pixels, like the pointer.
constexpr qreal handleSize = 10;

bool hasTwoCorners(const Mark& mark) {
    return mark.points.size() == 2 && mark.kind != Mark::Kind::pen &&
           mark.kind != Mark::Kind::highlighter;
}

bool isLine(const Mark& mark) {
    return mark.kind == Mark::Kind::line || mark.kind == Mark::Kind::arrow;
}

// What a drag resizes a mark by: a line's two ends, a box's four corners
// (clockwise from the top left, so that the opposite corner is two on).
QList<QPointF> handles(const Mark& mark) {
    if (!hasTwoCorners(mark))
        return {};
    if (isLine(mark))
        return mark.points;
    const QRectF box = mark.rect();
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
}

Mark resized(Mark mark, qsizetype handle, QPointF point) {
    if (isLine(mark)) {
        mark.points[handle] = point;
        return mark;
    }
    const QPointF opposite = handles(mark).at((handle + 2) % 4);
    mark.points = {opposite, point};
    return mark;
}

} // namespace

EditorCanvas::EditorCanvas(MarkModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    connect(&m_model, &MarkModel::changed, this, &EditorCanvas::modelChanged);
}

QSize EditorCanvas::sizeHint() const {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = m_model.crop().size();
    return QSize(int(std::ceil(pixels.width() / ratio)), int(std::ceil(pixels.height() / ratio)));
}

void EditorCanvas::setTool(EditorTool tool) {
    commitText();
    m_tool = tool;
    if (tool != EditorTool::select && m_selected >= 0) {
        const QRectF was = m_model.marks().value(m_selected).bounds();
        m_selected = -1;
        repaint(was);
    }
    setCursor(tool == EditorTool::select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void EditorCanvas::setStyle(const Mark& style) {
    m_style = style;
    if (m_text) {
        m_text->colour = style.colour;
        m_text->fontSize = style.fontSize;
        m_text->textBox = style.textBox;
        repaint(m_text->bounds().united(QRectF(m_text->textRect())));
    }
}

Mark EditorCanvas::styled(Mark::Kind kind, QPointF point) const {
    Mark mark = m_style;
    mark.kind = kind;
    mark.points = {point};
    mark.patch = QImage();
    return mark;
}

QPointF EditorCanvas::toImage(QPointF point) const {
    return point * devicePixelRatioF() + QPointF(m_model.crop().topLeft());
}

QRect EditorCanvas::toWidget(QRectF area) const {
    const qreal ratio = devicePixelRatioF();
    const QRectF local = area.translated(-QPointF(m_model.crop().topLeft()));
    return QRectF(local.topLeft() / ratio, local.size() / ratio)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

void EditorCanvas::repaint(QRectF area) {
    update(toWidget(area));
}

void EditorCanvas::repaintDraft(const Mark& before) {
    const bool outline = m_drag == Drag::crop || m_draft->isFilter() ||
                         (m_draft->kind == Mark::Kind::rectangle && !m_draft->filled);
    if (!outline || m_drag == Drag::move) {
        repaint(before.bounds().united(m_draft->bounds()));
        return;
    }
    // A growing outline changes only along its edges, old and new.
    QRegion edges;
    for (const QRectF& rect : {before.rect(), m_draft->rect()}) {
        const qreal reach = std::max<qreal>(m_draft->width, 2 * devicePixelRatioF()) + 2;
        const QRectF outer = rect.adjusted(-reach, -reach, reach, reach);
        edges += toWidget(QRectF(outer.left(), outer.top(), outer.width(), 2 * reach));
        edges +=
            toWidget(QRectF(outer.left(), outer.bottom() - 2 * reach, outer.width(), 2 * reach));
        edges += toWidget(QRectF(outer.left(), outer.top(), 2 * reach, outer.height()));
        edges +=
            toWidget(QRectF(outer.right() - 2 * reach, outer.top(), 2 * reach, outer.height()));
    }
    update(edges);
}

void EditorCanvas::modelChanged(QRectF dirty) {
    if (m_selected >= m_model.marks().size())
        m_selected = -1;
    if (sizeHint() != size()) {
        resize(sizeHint());
        updateGeometry();
        update();
        return;
    }
    repaint(dirty);
}

void EditorCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QRect crop = m_model.crop();
    // In the capture's pixels from here on.
    painter.scale(1 / ratio, 1 / ratio);
    painter.translate(-crop.topLeft());
    const QTransform toCapture = painter.transform().inverted();
    // Only the exposed parts of the capture are copied: a drag repaints a few strips of a 4K
    // picture.
    for (const QRect& part : event->region()) {
        const QRect exposed = toCapture.mapRect(QRectF(part)).toAlignedRect();
        const QRect source = exposed.intersected(crop);
        if (source != exposed)
            painter.fillRect(exposed, palette().dark());
        painter.drawImage(source.topLeft(), m_model.capture(), source);
    }
    const QRectF exposed = toCapture.mapRect(QRectF(event->rect()));
    const QList<Mark>& marks = m_model.marks();
    for (qsizetype i = 0; i < marks.size(); ++i) {
        if (m_drag == Drag::move || m_drag == Drag::resize) {
            if (i == m_selected)
                continue;
        }
        if (marks.at(i).bounds().intersects(exposed))
            MarkPainter::paint(painter, marks.at(i));
    }
    if (m_draft && m_drag != Drag::crop) {
        if (m_draft->isFilter()) {
            // The filter is computed once the drag ends; until then its outline shows where.
            painter.setPen(QPen(Qt::black, ratio * 2, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(m_draft->rect());
        } else {
            MarkPainter::paint(painter, *m_draft);
        }
    }
    if (m_text)
        MarkPainter::paint(painter, *m_text);
    if (m_draft && m_drag == Drag::crop) {
        painter.setPen(QPen(Qt::white, ratio, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_draft->rect());
    }
    const Mark* chosen = (m_drag == Drag::move || m_drag == Drag::resize) && m_draft
                             ? &*m_draft
                             : (m_selected >= 0 ? &marks.at(m_selected) : nullptr);
    if (chosen) {
        painter.setPen(QPen(QColor(0, 120, 215), ratio, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(chosen->bounds());
        const qreal size = handleSize * ratio;
        for (const QPointF& handle : handles(*chosen))
            painter.fillRect(QRectF(handle - QPointF(size, size) / 2, QSizeF(size, size)),
                             QColor(0, 120, 215));
    }
}

void EditorCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = toImage(event->position());
    m_dragFrom = point;
    if (m_tool == EditorTool::select) {
        const QRectF was = m_selected >= 0 ? m_model.marks().at(m_selected).bounds() : QRectF();
        const Mark* current = m_selected >= 0 ? &m_model.marks().at(m_selected) : nullptr;
        const QList<QPointF> corners = current ? handles(*current) : QList<QPointF>();
        const auto near = [&](QPointF handle) {
            return QLineF(handle, point).length() <= handleSize * devicePixelRatioF();
        };
        m_handle = std::ranges::find_if(corners, near) - corners.begin();
        if (m_handle < corners.size()) {
            m_drag = Drag::resize;
        } else {
            m_selected = m_model.markAt(point);
            m_drag = m_selected >= 0 ? Drag::move : Drag::none;
        }
        if (m_selected >= 0)
            m_draft = m_model.marks().at(m_selected);
        repaint(was);
        if (m_draft)
            repaint(m_draft->bounds());
        return;
    }
    if (m_selected >= 0) {
        repaint(m_model.marks().at(m_selected).bounds());
        m_selected = -1;
    }
    if (m_tool == EditorTool::text) {
        commitText();
        m_text = styled(Mark::Kind::text, point);
        repaint(m_text->bounds());
        return;
    }
    if (m_tool == EditorTool::step) {
        placeAt(point);
        return;
    }
    commitText();
    const std::optional<Mark::Kind> kind = EditorTools::info(m_tool).draws;
    m_draft = styled(kind.value_or(Mark::Kind::rectangle), point);
    if (m_draft->kind != Mark::Kind::pen && m_draft->kind != Mark::Kind::highlighter)
        m_draft->points.append(point);
    m_drag = m_tool == EditorTool::crop ? Drag::crop : Drag::draw;
}

void EditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!m_draft || m_drag == Drag::none)
        return;
    const QPointF point = toImage(event->position());
    const Mark before = *m_draft;
    switch (m_drag) {
    case Drag::resize:
        m_draft = resized(m_model.marks().at(m_selected), m_handle, point);
        break;
    case Drag::draw:
    case Drag::crop:
        if (m_draft->kind == Mark::Kind::pen || m_draft->kind == Mark::Kind::highlighter)
            m_draft->points.append(point);
        else
            m_draft->points[1] = point;
        break;
    case Drag::move:
        m_draft = m_model.marks().at(m_selected);
        m_draft->moveBy(point - m_dragFrom);
        break;
    case Drag::none:
        break;
    }
    repaintDraft(before);
}

void EditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_draft)
        return;
    Mark mark = *std::exchange(m_draft, std::nullopt);
    const Drag drag = std::exchange(m_drag, Drag::none);
    const bool dragged = QLineF(m_dragFrom, toImage(event->position())).length() >= minimumDrag;
    repaint(mark.bounds());
    switch (drag) {
    case Drag::draw:
        if (dragged)
            m_model.add(std::move(mark));
        break;
    case Drag::crop:
        if (dragged)
            m_model.setCrop(mark.pixelRect());
        break;
    case Drag::move:
    case Drag::resize:
        if (dragged)
            m_model.replace(m_selected, std::move(mark));
        else
            repaint(m_model.marks().at(m_selected).bounds());
        break;
    case Drag::none:
        break;
    }
}

void EditorCanvas::placeAt(QPointF point) {
    Mark step = styled(Mark::Kind::step, point);
    step.number = m_model.nextStep();
    m_model.add(std::move(step));
}

void EditorCanvas::commitText() {
    if (!m_text)
        return;
    Mark text = *std::exchange(m_text, std::nullopt);
    repaint(text.bounds());
    if (!text.text.isEmpty())
        m_model.add(std::move(text));
}

bool EditorCanvas::typeText(QKeyEvent* event) {
    if (!m_text || (event->modifiers() & Qt::ControlModifier))
        return false;
    const QRectF before = m_text->bounds();
    switch (event->key()) {
    case Qt::Key_Escape:
        commitText();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_text->text += u'\n';
        break;
    case Qt::Key_Backspace:
        m_text->text.chop(1);
        break;
    default:
        if (event->text().isEmpty() || !event->text().at(0).isPrint())
            return false;
        m_text->text += event->text();
    }
    repaint(before.united(m_text->bounds()));
    return true;
}

bool EditorCanvas::event(QEvent* event) {
    // On a screen of another scale the capture keeps one device pixel per pixel.
    if (event->type() == QEvent::ScreenChangeInternal && sizeHint() != size()) {
        resize(sizeHint());
        updateGeometry();
        update();
    }
    // While typing, letters are text, not tool keys; Ctrl+Enter still uploads.
    if (event->type() == QEvent::ShortcutOverride && m_text) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    // Arrow keys move the selected mark rather than the focus.
    if (event->type() == QEvent::ShortcutOverride && m_selected >= 0) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void EditorCanvas::nudge(QPointF offset) {
    Mark mark = m_model.marks().at(m_selected);
    mark.moveBy(offset);
    m_model.replace(m_selected, std::move(mark));
}

void EditorCanvas::placeByKey() {
    const QPointF centre = QRectF(m_model.crop()).center();
    if (m_tool == EditorTool::text) {
        m_text = styled(Mark::Kind::text, centre);
        repaint(m_text->bounds());
        return;
    }
    if (m_tool == EditorTool::step) {
        placeAt(centre);
    } else if (const std::optional<Mark::Kind> kind = EditorTools::info(m_tool).draws) {
        const qreal ratio = devicePixelRatioF();
        Mark mark = styled(*kind, centre - QPointF(60, 40) * ratio);
        mark.points.append(centre + QPointF(60, 40) * ratio);
        if (*kind == Mark::Kind::pen || *kind == Mark::Kind::highlighter)
            mark.points.insert(1, centre + QPointF(0, 40) * ratio);
        m_model.add(std::move(mark));
    } else {
        return;
    }
    // The arrow keys move it from there, Delete takes it away.
    m_selected = m_model.marks().size() - 1;
    repaint(m_model.marks().constLast().bounds());
}

void EditorCanvas::keyPressEvent(QKeyEvent* event) {
    if (typeText(event))
        return;
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        placeByKey();
        return;
    }
    if (m_selected >= 0) {
        const qreal step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
        switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            m_model.remove(std::exchange(m_selected, -1));
            return;
        case Qt::Key_Left:
            nudge({-step, 0});
            return;
        case Qt::Key_Right:
            nudge({step, 0});
            return;
        case Qt::Key_Up:
            nudge({0, -step});
            return;
        case Qt::Key_Down:
            nudge({0, step});
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}
