#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;

// A small window that shows a text (a link) and copies it when its button is
// pressed: a click in one of quonk's own windows is what lets a Wayland
// desktop without data-control take the clipboard. It deletes itself when
// closed.
class CopyTextWindow : public QDialog {
    Q_OBJECT
public:
    CopyTextWindow(QString text, std::function<void(const QString&)> copy);

    QString text() const;

private:
    QLineEdit* m_text;
    std::function<void(const QString&)> m_copy;
};
