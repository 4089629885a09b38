// The editor window with the pointer and keys of the toolkit, on two offscreen
// screens of scale 2 and scale 1: each tool's look comes back in the next
// editor, the corners and ends of a selected mark resize it, the keyboard
// places, moves and deletes marks, Ctrl+Enter uploads from a text box, the
// capture keeps one device pixel per pixel on either screen, and a screen
// reader hears each tool by name, its state and its letter.
#include "quonk/core/Prefs.h"
#include "quonk/editor/EditorCanvas.h"
#include "quonk/editor/EditorWindow.h"
#include "quonk/editor/MarkModel.h"
#include "quonk/editor/ToolStyles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {

QImage capture() {
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, 90));
    return image;
}

class Editor {
public:
    Editor() : window(new EditorWindow(capture())) {
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(700, 500);
        window->show();
        window->activateWindow();
        ok = QTest::qWaitForWindowActive(window.get());
        canvas().setFocus();
    }

    EditorCanvas& canvas() { return window->canvas(); }
    MarkModel& model() { return window->model(); }
    void choose(char key) { window->findChild<QAction*>(QStringLiteral("tool.") + key)->trigger(); }
    QSpinBox* box(const char* name) { return window->findChild<QSpinBox*>(name); }

    // A point of the capture, in its pixels, as the pointer gives it.
    QPointF at(QPointF pixel) { return pixel / canvas().devicePixelRatioF(); }
    void mouse(QEvent::Type type, QPointF pixel) {
        const QPointF local = at(pixel);
        QMouseEvent event(type, local, canvas().mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&canvas(), &event);
    }
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, (from + to) / 2);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&canvas(), Qt::Key(key), modifiers);
    }

    std::unique_ptr<EditorWindow> window;
    bool ok = false;
};

} // namespace

class tst_EditorWindow : public QObject {
    Q_OBJECT
public:
    // Two screens side by side, the first at scale 2, before the application starts.
    static void initMain();

private slots:
    void init();
    void toolLooksComeBackInTheNextEditor();
    void unreadableLookIsTheDefault();
    void handlesResizeTheSelectedMark_data();
    void handlesResizeTheSelectedMark();
    void keyboardPlacesMovesAndDeletesMarks();
    void ctrlEnterUploadsWhileTyping();
    void devicePixelsOnEitherScreen();
    void toolbarSpeaksToScreenReaders();
};

void tst_EditorWindow::initMain() {
    const QString config = QDir::temp().filePath(QStringLiteral("quonk-editor-screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [
            {"name": "hidpi", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96},
            {"name": "plain", "x": 1600, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96}
        ]})");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCREEN_SCALE_FACTORS", "2;1");
}

void tst_EditorWindow::init() {
    for (const EditorToolInfo& tool : EditorTools::all())
        Prefs::remove(QString::fromLatin1(Prefs::Key::editorStyle) + u'.' + tool.key);
}

void tst_EditorWindow::toolLooksComeBackInTheNextEditor() {
    {
        Editor first;
        QVERIFY(first.ok);
        first.choose('A');
        first.box("width")->setValue(9);
        first.window->findChild<QToolButton*>(QStringLiteral("colour"))->click();
        auto* colours = first.window->findChild<QColorDialog*>();
        QVERIFY(colours);
        colours->setCurrentColor(QColor(10, 200, 40));
        colours->accept();
        first.choose('T');
        first.box("fontSize")->setValue(40);
    }
    Editor second;
    QVERIFY(second.ok);
    second.choose('A');
    QCOMPARE(second.box("width")->value(), 9);
    second.drag({20, 20}, {200, 120});
    QCOMPARE(second.model().marks().size(), 1);
    QCOMPARE(second.model().marks().at(0).width, 9);
    QCOMPARE(second.model().marks().at(0).colour, QColor(10, 200, 40));
    second.choose('T');
    QCOMPARE(second.box("fontSize")->value(), 40);
    // Each tool its own: the rectangle kept the default.
    second.choose('R');
    QCOMPARE(second.box("width")->value(), 4);
    second.drag({30, 150}, {90, 200});
    QCOMPARE(second.model().marks().at(1).colour, QColor(230, 30, 30));
}

void tst_EditorWindow::unreadableLookIsTheDefault() {
    const QString key = QString::fromLatin1(Prefs::Key::editorStyle) + QStringLiteral(".R");
    for (const char* stored : {"garbage", "#12345 4 24 0 0", "#123456 400 24 0 0", "#123456 4"}) {
        Prefs::set(key, QString::fromLatin1(stored));
        const Mark style = ToolStyles::load(EditorTool::rectangle);
        QCOMPARE(style.colour, ToolStyles::defaultStyle(EditorTool::rectangle).colour);
        QCOMPARE(style.width, ToolStyles::defaultStyle(EditorTool::rectangle).width);
    }
    Mark style;
    style.colour = QColor(1, 2, 3, 128);
    style.width = 7;
    style.fontSize = 30;
    style.textBox = true;
    ToolStyles::save(EditorTool::text, style);
    const Mark back = ToolStyles::load(EditorTool::text);
    QCOMPARE(back.colour, style.colour);
    QCOMPARE(back.width, 7);
    QCOMPARE(back.fontSize, 30);
    QVERIFY(back.textBox);
    QVERIFY(!back.filled);
}

void tst_EditorWindow::handlesResizeTheSelectedMark_data() {
    QTest::addColumn<char>("tool");
    QTest::addColumn<QPointF>("handle");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("after");
    // The rectangle is drawn from (100, 80) to (200, 160), the line the same way.
    const QRectF box(QPointF(100, 80), QPointF(200, 160));
    QTest::newRow("top left") << 'R' << box.topLeft() << QPointF(60, 40)
                              << QRectF(QPointF(60, 40), box.bottomRight());
    QTest::newRow("top right") << 'R' << box.topRight() << QPointF(260, 60)
                               << QRectF(QPointF(100, 60), QPointF(260, 160));
    QTest::newRow("bottom right") << 'R' << box.bottomRight() << QPointF(300, 250)
                                  << QRectF(box.topLeft(), QPointF(300, 250));
    QTest::newRow("bottom left past the top right") << 'P' << box.bottomLeft() << QPointF(240, 20)
                                                    << QRectF(QPointF(200, 20), QPointF(240, 80));
    QTest::newRow("line's start") << 'L' << box.topLeft() << QPointF(20, 200)
                                  << QRectF(QPointF(20, 200), box.bottomRight());
    QTest::newRow("line's end") << 'L' << box.bottomRight() << QPointF(300, 40)
                                << QRectF(box.topLeft(), QPointF(300, 40));
}

void tst_EditorWindow::handlesResizeTheSelectedMark() {
    QFETCH(char, tool);
    QFETCH(QPointF, handle);
    QFETCH(QPointF, to);
    QFETCH(QRectF, after);
    Editor editor;
    QVERIFY(editor.ok);
    editor.choose(tool);
    editor.drag({100, 80}, {200, 160});
    QCOMPARE(editor.model().marks().size(), 1);
    editor.choose('S');
    editor.mouse(QEvent::MouseButtonPress, {150, 80});
    editor.mouse(QEvent::MouseButtonRelease, {150, 80});
    if (tool == 'L') {
        editor.mouse(QEvent::MouseButtonPress, {150, 120});
        editor.mouse(QEvent::MouseButtonRelease, {150, 120});
    }
    QCOMPARE(editor.canvas().selected(), 0);
    // A few pixels off the corner still takes it.
    editor.drag(handle + QPointF(3, -3), to);
    const Mark mark = editor.model().marks().at(0);
    QCOMPARE(QRectF(mark.points.at(0), mark.points.at(1)).normalized(), after.normalized());
    if (tool == 'L')
        QCOMPARE(QLineF(mark.points.at(0), mark.points.at(1)),
                 QLineF(after.topLeft(), after.bottomRight()));
    if (mark.isFilter())
        QCOMPARE(mark.patch.size(), mark.pixelRect().size());
    editor.model().undoStack().undo();
    QCOMPARE(editor.model().marks().at(0).rect(), QRectF(QPointF(100, 80), QPointF(200, 160)));
}

void tst_EditorWindow::keyboardPlacesMovesAndDeletesMarks() {
    Editor editor;
    QVERIFY(editor.ok);
    editor.key(Qt::Key_E);
    QCOMPARE(editor.canvas().tool(), EditorTool::ellipse);
    editor.key(Qt::Key_Space);
    QCOMPARE(editor.model().marks().size(), 1);
    QCOMPARE(editor.model().marks().at(0).kind, Mark::Kind::ellipse);
    const QPointF centre = QRectF(editor.model().capture().rect()).center();
    QCOMPARE(editor.model().marks().at(0).rect().center(), centre);
    for (int i = 0; i < 3; ++i)
        editor.key(Qt::Key_Right);
    editor.key(Qt::Key_Down, Qt::ShiftModifier);
    editor.key(Qt::Key_Up);
    QCOMPARE(editor.model().marks().at(0).rect().center(), centre + QPointF(3, 9));
    editor.key(Qt::Key_Delete);
    QVERIFY(editor.model().marks().isEmpty());
    editor.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.model().marks().size(), 1);
    // A numbered step by key counts on.
    editor.key(Qt::Key_N);
    editor.key(Qt::Key_Space);
    editor.key(Qt::Key_Space);
    QCOMPARE(editor.model().marks().constLast().number, 2);
}

void tst_EditorWindow::ctrlEnterUploadsWhileTyping() {
    Editor editor;
    QVERIFY(editor.ok);
    QSignalSpy uploads(editor.window.get(), &EditorWindow::uploadRequested);
    editor.key(Qt::Key_T);
    editor.mouse(QEvent::MouseButtonPress, {40, 40});
    editor.mouse(QEvent::MouseButtonRelease, {40, 40});
    QTest::keyClicks(&editor.canvas(), QStringLiteral("Sr"));
    // Enter alone is a new line of the text.
    editor.key(Qt::Key_Return);
    QTest::keyClicks(&editor.canvas(), QStringLiteral("x"));
    QCOMPARE(uploads.count(), 0);
    QCOMPARE(editor.canvas().tool(), EditorTool::text);
    editor.key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(editor.model().marks().size(), 1);
    QCOMPARE(editor.model().marks().at(0).text, QStringLiteral("Sr\nx"));
    QVERIFY(uploads.at(0).at(0).value<QImage>() != editor.model().capture());
}

void tst_EditorWindow::devicePixelsOnEitherScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0)->devicePixelRatio(), 2.0);
    QCOMPARE(screens.at(1)->devicePixelRatio(), 1.0);
    Editor editor;
    QVERIFY(editor.ok);
    const QImage picture = editor.model().capture();
    for (QScreen* screen : {screens.at(0), screens.at(1), screens.at(0)}) {
        editor.window->windowHandle()->setScreen(screen);
        editor.window->move(screen->geometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE(editor.canvas().devicePixelRatioF(), screen->devicePixelRatio());
        QCOMPARE(editor.canvas().size(), picture.size() / screen->devicePixelRatio());
        const QImage shown = editor.canvas().grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), picture.size());
        QImage plain = shown;
        plain.setDevicePixelRatio(1);
        QCOMPARE(plain, picture);
    }
    // What is drawn on the scale-2 screen lands on the capture's own pixels.
    editor.choose('R');
    editor.drag({101, 81}, {201, 161});
    QCOMPARE(editor.model().marks().at(0).rect(), QRectF(QPointF(101, 81), QPointF(201, 161)));
    QCOMPARE(editor.model().render().size(), picture.size());
}

void tst_EditorWindow::toolbarSpeaksToScreenReaders() {
    Editor editor;
    QVERIFY(editor.ok);
    auto* bar = editor.window->findChild<QToolBar*>();
    QVERIFY(bar);
    for (const EditorToolInfo& tool : EditorTools::all()) {
        QAction* action = editor.window->findChild<QAction*>(QStringLiteral("tool.") + tool.key);
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(bar->widgetForAction(action));
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), tool.name);
        // A tool is on or off: the role of a toggled button.
        QCOMPARE(button->role(), QAccessible::CheckBox);
        QVERIFY(button->state().checkable);
        QCOMPARE(button->state().checked, tool.tool == EditorTool::rectangle);
        // The letter is in the tooltip and in what a screen reader says of it.
        QVERIFY2(
            button->text(QAccessible::Description).endsWith(QStringLiteral("(%1)").arg(tool.key)),
            qPrintable(button->text(QAccessible::Description)));
        QVERIFY(action->toolTip().endsWith(QStringLiteral("(%1)").arg(tool.key)));
    }
    editor.key(Qt::Key_B);
    QVERIFY(QAccessible::queryAccessibleInterface(
                bar->widgetForAction(editor.window->findChild<QAction*>(QStringLiteral("tool.B"))))
                ->state()
                .checked);
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(&editor.canvas());
    QCOMPARE(canvas->text(QAccessible::Name), QStringLiteral("Capture"));
}

QTEST_MAIN(tst_EditorWindow)
#include "tst_EditorWindow.moc"
