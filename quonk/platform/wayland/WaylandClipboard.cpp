#include "quonk/platform/wayland/WaylandClipboard.h"

#include "quonk/core/Log.h"

#include <QGuiApplication>
#include <QProcess>

WaylandClipboard::WaylandClipboard(Clipboard& toolkit, QString wlCopy)
    : m_toolkit(toolkit), m_wlCopy(std::move(wlCopy)) {}

void WaylandClipboard::setText(QString text) {
    if (QGuiApplication::focusWindow()) {
        m_toolkit.setText(std::move(text));
        return;
    }
    // wl-copy reads the text, then keeps offering it from a process of its own
    // until another program takes the clipboard; this one ends at once.
    auto* process = new QProcess;
    process->setProgram(m_wlCopy);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::started, process, [process, data = text.toUtf8()] {
        process->write(data);
        process->closeWriteChannel();
    });
    QObject::connect(process, &QProcess::finished, process, [process](int status) {
        if (status != 0 || process->exitStatus() != QProcess::NormalExit)
            qCCritical(logger, "wl-copy failed (status %d): the link is not on the clipboard",
                       status);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, program = m_wlCopy](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         qCCritical(
                             logger, "Couldn't run %s (install the wl-clipboard package): %s",
                             qUtf8Printable(program), qUtf8Printable(process->errorString()));
                         process->deleteLater();
                     });
    process->start();
}

QList<QUrl> WaylandClipboard::fileUrls() const {
    return m_toolkit.fileUrls();
}

std::optional<QByteArray> WaylandClipboard::png() const {
    return m_toolkit.png();
}

std::optional<QImage> WaylandClipboard::image() const {
    return m_toolkit.image();
}

std::optional<QString> WaylandClipboard::text() const {
    return m_toolkit.text();
}
