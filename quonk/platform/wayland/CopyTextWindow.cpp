/*
 * Builds a dialog with a read-only line of text and a button that passes the text to the given
 * function. Copying and then closing happen in the same click; the Close button only closes.
 */
#include "quonk/platform/wayland/CopyTextWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CopyTextWindow::CopyTextWindow(QString text, std::function<void(const QString&)> copy)
    : m_text(new QLineEdit(text, this)), m_copy(std::move(copy)) {
    // The window has to be made with new, and pointers to it end with its closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("quonk"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("The desktop did not let quonk put the link on the clipboard."), this));
    m_text->setReadOnly(true);
    // Wide enough to show the text without scrolling.
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(text) + 24);
    m_text->selectAll();
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copyButton =
        buttons->addButton(QStringLiteral("Copy Link"), QDialogButtonBox::AcceptRole);
    copyButton->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copyButton, &QPushButton::clicked, this, [this] {
        // Copy first, while the window is still open: accept closes it. The function must not be
        // empty.
        m_copy(m_text->text());
        accept();
    });
}

QString CopyTextWindow::text() const {
    return m_text->text();
}
