#pragma once

#include "quonk/editor/EditorTool.h"
#include "quonk/editor/Mark.h"

#include <QHash>
#include <QImage>
#include <QWidget>

class EditorCanvas;
class MarkModel;
class QActionGroup;
class QCheckBox;
class QSpinBox;
class QToolButton;

// The annotation editor: a toolbar over the capture. It shows the model and
// tells what the user wants done with the result; it uploads, copies and
// writes nothing itself. Closes itself after an upload or when the marks are given up.
class EditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit EditorWindow(QImage capture, QWidget* parent = nullptr);
    ~EditorWindow() override;

    MarkModel& model() { return *m_model; }
    EditorCanvas& canvas() { return *m_canvas; }
    // At 100 %, centred on the screen under the pointer, where the capture was just taken.
    void present();

signals:
    void uploadRequested(QImage picture);
    void copyRequested(QImage picture);
    void saveRequested(QImage picture, QString path);
    // Nothing is uploaded.
    void discarded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeToolBar();
    void chooseTool(EditorTool tool);
    void chooseColour();
    void styleChanged();
    void upload();
    void save();
    void askToDiscard();

    MarkModel* m_model;
    EditorCanvas* m_canvas;
    QActionGroup* m_tools = nullptr;
    QToolButton* m_colour = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QCheckBox* m_filled = nullptr;
    // The look each tool had last: it comes back with the tool.
    QHash<EditorTool, Mark> m_styles;
    bool m_finished = false;
};
