#include "quonk/editor/EditorWindow.h"

#include "quonk/editor/EditorCanvas.h"
#include "quonk/editor/MarkModel.h"
#include "quonk/editor/ToolStyles.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon swatch(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

EditorWindow::EditorWindow(QImage capture, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new MarkModel(std::move(capture), this)),
      m_canvas(new EditorCanvas(*m_model)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("quonk: Edit Capture"));
    setAccessibleName(tr("Capture editor"));
    for (const EditorToolInfo& tool : EditorTools::all())
        m_styles.insert(tool.tool, ToolStyles::load(tool.tool));

    auto* scroll = new QScrollArea;
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setBackgroundRole(QPalette::Dark);
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->setAccessibleName(tr("Capture"));
    scroll->setWidget(m_canvas);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeToolBar());
    page->addWidget(scroll, 1);
    chooseTool(EditorTool::rectangle);
    m_canvas->setFocus();
}

EditorWindow::~EditorWindow() = default;

QWidget* EditorWindow::makeToolBar() {
    auto* bar = new QToolBar(tr("Tools"));
    bar->setAccessibleName(tr("Tools"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tools = new QActionGroup(this);
    for (const EditorToolInfo& tool : EditorTools::all()) {
        QAction* action = bar->addAction(QIcon::fromTheme(tool.icon), tool.name);
        action->setCheckable(true);
        action->setData(int(tool.tool));
        action->setShortcut(QKeySequence(QString(tool.key)));
        action->setToolTip(QStringLiteral("%1 (%2)").arg(tool.name, tool.key));
        action->setObjectName(QStringLiteral("tool.") + tool.key);
        m_tools->addAction(action);
        bar->widgetForAction(action)->setAccessibleName(tool.name);
        bar->widgetForAction(action)->setAccessibleDescription(action->toolTip());
        const EditorTool chosen = tool.tool;
        connect(action, &QAction::triggered, this, [this, chosen] { chooseTool(chosen); });
    }
    bar->addSeparator();

    m_colour = new QToolButton;
    m_colour->setObjectName(QStringLiteral("colour"));
    m_colour->setToolTip(tr("Colour"));
    m_colour->setAccessibleName(tr("Colour"));
    connect(m_colour, &QToolButton::clicked, this, &EditorWindow::chooseColour);
    bar->addWidget(m_colour);
    m_width = new QSpinBox;
    m_width->setObjectName(QStringLiteral("width"));
    m_width->setRange(1, 40);
    m_width->setToolTip(tr("Line width"));
    m_width->setAccessibleName(tr("Line width"));
    bar->addWidget(m_width);
    m_fontSize = new QSpinBox;
    m_fontSize->setObjectName(QStringLiteral("fontSize"));
    m_fontSize->setRange(8, 144);
    m_fontSize->setToolTip(tr("Text size"));
    m_fontSize->setAccessibleName(tr("Text size"));
    bar->addWidget(m_fontSize);
    m_filled = new QCheckBox(tr("Filled"));
    m_filled->setAccessibleName(tr("Filled"));
    bar->addWidget(m_filled);
    for (QSpinBox* box : {m_width, m_fontSize}) {
        box->setFocusPolicy(Qt::ClickFocus);
        connect(box, &QSpinBox::valueChanged, this, &EditorWindow::styleChanged);
    }
    m_filled->setFocusPolicy(Qt::ClickFocus);
    connect(m_filled, &QCheckBox::toggled, this, &EditorWindow::styleChanged);
    bar->addSeparator();

    QAction* undo = m_model->undoStack().createUndoAction(this, tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_model->undoStack().createRedoAction(this, tr("Redo"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    bar->addAction(undo);
    bar->addAction(redo);

    QAction* upload =
        bar->addAction(QIcon::fromTheme(QStringLiteral("document-send")), tr("Upload"));
    upload->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                          QKeySequence(Qt::CTRL | Qt::Key_Return),
                          QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    upload->setToolTip(tr("Upload (Enter)"));
    connect(upload, &QAction::triggered, this, &EditorWindow::upload);
    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this] {
        m_canvas->commitText();
        emit copyRequested(m_model->render());
    });
    auto* saveAction = new QAction(tr("Save…"), this);
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, &EditorWindow::save);
    addActions({copy, saveAction});
    return bar;
}

void EditorWindow::chooseTool(EditorTool tool) {
    for (QAction* action : m_tools->actions())
        action->setChecked(action->data().toInt() == int(tool));
    m_canvas->setTool(tool);
    const Mark& style = m_styles.value(tool);
    const QSignalBlocker blockWidth(m_width);
    const QSignalBlocker blockFont(m_fontSize);
    const QSignalBlocker blockFilled(m_filled);
    m_width->setValue(int(style.width));
    m_fontSize->setValue(style.fontSize);
    m_filled->setChecked(style.filled);
    m_colour->setIcon(swatch(style.colour));
    m_width->setEnabled(tool != EditorTool::text && tool != EditorTool::step);
    m_fontSize->setEnabled(tool == EditorTool::text || tool == EditorTool::step);
    m_filled->setEnabled(tool == EditorTool::rectangle || tool == EditorTool::ellipse ||
                         tool == EditorTool::text);
    m_filled->setText(tool == EditorTool::text ? tr("Box") : tr("Filled"));
    m_canvas->setStyle(style);
}

void EditorWindow::styleChanged() {
    Mark& style = m_styles[m_canvas->tool()];
    style.width = m_width->value();
    style.fontSize = m_fontSize->value();
    if (m_canvas->tool() == EditorTool::text)
        style.textBox = m_filled->isChecked();
    else
        style.filled = m_filled->isChecked();
    ToolStyles::save(m_canvas->tool(), style);
    m_colour->setIcon(swatch(style.colour));
    m_canvas->setStyle(style);
}

void EditorWindow::chooseColour() {
    auto* dialog = new QColorDialog(m_styles.value(m_canvas->tool()).colour, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const EditorTool tool = m_canvas->tool();
    connect(dialog, &QColorDialog::colorSelected, this, [this, tool](const QColor& colour) {
        m_styles[tool].colour = colour;
        ToolStyles::save(tool, m_styles.value(tool));
        if (m_canvas->tool() == tool)
            styleChanged();
    });
    dialog->open();
}

void EditorWindow::upload() {
    m_canvas->commitText();
    m_finished = true;
    emit uploadRequested(m_model->render());
    close();
}

void EditorWindow::save() {
    m_canvas->commitText();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto* dialog =
        new QFileDialog(this, tr("Save Picture"), folder + QStringLiteral("/capture.png"),
                        tr("PNG picture (*.png)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { emit saveRequested(m_model->render(), path); });
    dialog->open();
}

void EditorWindow::askToDiscard() {
    if (!m_model->hasEdits() && !m_canvas->isEditingText()) {
        m_finished = true;
        emit discarded();
        close();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, tr("Close without uploading?"),
                                tr("Close without uploading?"), QMessageBox::NoButton, this);
    box->setInformativeText(tr("The marks on this capture will be lost."));
    QPushButton* discard = box->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button != discard)
            return;
        m_finished = true;
        emit discarded();
        close();
    });
    box->open();
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        event->accept();
        return;
    }
    event->ignore();
    askToDiscard();
}

void EditorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        askToDiscard();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorWindow::present() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const qreal ratio = screen->devicePixelRatio();
    const QSize picture = m_model->capture().size() / ratio;
    // Room for the toolbar, and enough that no scroll bar shows.
    const QSize chrome(8, layout()->itemAt(0)->sizeHint().height() + 8);
    const QSize wanted = (picture + chrome).expandedTo(QSize(800, 480));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    wanted.boundedTo(available.size()), available));
    if (wanted.width() > available.width() || wanted.height() > available.height())
        showMaximized();
    else
        show();
    raise();
    activateWindow();
    m_canvas->setFocus();
}
