#include "quonk/platform/wayland/WaylandClipboard.h"

#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/platform/ChildProcess.h"
#include "quonk/platform/wayland/CopyTextWindow.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

WaylandClipboard::WaylandClipboard(Clipboard& toolkit, QString wlCopy, QString wlPaste)
    : m_toolkit(toolkit), m_wlCopy(std::move(wlCopy)), m_wlPaste(std::move(wlPaste)) {}

void WaylandClipboard::setText(QString text) {
    detach(qApp, "Copying to the clipboard", copyText(std::move(text)));
}

QCoro::Task<QString> WaylandClipboard::copyText(QString text) {
    if (QGuiApplication::focusWindow()) {
        m_toolkit.setText(std::move(text));
        co_return QString();
    }
    // wl-copy reads the text, then keeps offering it from a process of its own
    // until another program takes the clipboard; this one ends at once.
    QProcess process;
    process.setProgram(m_wlCopy);
    // A type given spares wl-copy guessing it with xdg-mime, which takes longer
    // than all else; text types are offered under the same names either way.
    process.setArguments({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The text waits in memory before wl-copy starts, so that wl-copy reads
    // it at once, however busy this thread is when the process has started.
    const QByteArray data = text.toUtf8();
    const int input = ::memfd_create("quonk-clipboard", MFD_CLOEXEC);
    const auto closeInput = qScopeGuard([input] {
        if (input >= 0)
            ::close(input);
    });
    if (input < 0 || ::write(input, data.constData(), size_t(data.size())) != data.size() ||
        ::lseek(input, 0, SEEK_SET) != 0) {
        qCCritical(logger, "Couldn't hand the link to wl-copy: %s", std::strerror(errno));
        co_return QStringLiteral("quonk could not put the link on the clipboard.");
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([input] { ::dup2(input, STDIN_FILENO); });
    const int status = co_await ChildProcess::run(&process);
    if (status == -1) {
        qCCritical(logger, "Couldn't run %s (install the wl-clipboard package): %s",
                   qUtf8Printable(m_wlCopy), qUtf8Printable(process.errorString()));
        co_return QStringLiteral("Install the wl-clipboard package to have links copied.");
    }
    if (status != 0) {
        qCCritical(logger, "wl-copy failed (status %d): the link is not on the clipboard", status);
        co_return QStringLiteral("The desktop did not let quonk put the link on the clipboard.");
    }
    co_return QString();
}

void WaylandClipboard::copyByHand(QString text) {
    auto* window = new CopyTextWindow(std::move(text), [this](const QString& chosen) {
        // The click on the window's button gave it the focus.
        m_toolkit.setText(chosen);
    });
    window->show();
    window->raise();
    window->activateWindow();
}

std::optional<QByteArray> WaylandClipboard::paste(const QStringList& arguments) const {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(m_wlPaste, arguments);
    if (!process.waitForStarted()) {
        qCCritical(logger, "Couldn't run %s (install the wl-clipboard package): %s",
                   qUtf8Printable(m_wlPaste), qUtf8Printable(process.errorString()));
        return std::nullopt;
    }
    if (!process.waitForFinished(2000)) {
        qCCritical(logger, "wl-paste did not answer within two seconds");
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // 1: the clipboard is empty or lacks the type.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QStringList WaylandClipboard::types() const {
    const std::optional<QByteArray> list = paste({QStringLiteral("--list-types")});
    return list ? QString::fromUtf8(*list).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QList<QUrl> WaylandClipboard::fileUrls() const {
    if (QGuiApplication::focusWindow())
        return m_toolkit.fileUrls();
    if (!types().contains(QStringLiteral("text/uri-list")))
        return {};
    const std::optional<QByteArray> list =
        paste({QStringLiteral("--no-newline"), QStringLiteral("--type"),
               QStringLiteral("text/uri-list")});
    QList<QUrl> files;
    for (const QString& line : QString::fromUtf8(list.value_or(QByteArray())).split(u'\n')) {
        const QUrl url(line.trimmed());
        // Lines starting with # are comments.
        if (!line.startsWith(u'#') && url.isLocalFile())
            files.append(url);
    }
    return files;
}

std::optional<QByteArray> WaylandClipboard::png() const {
    if (QGuiApplication::focusWindow())
        return m_toolkit.png();
    if (!types().contains(QStringLiteral("image/png")))
        return std::nullopt;
    std::optional<QByteArray> bytes =
        paste({QStringLiteral("--type"), QStringLiteral("image/png")});
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QImage> WaylandClipboard::image() const {
    if (QGuiApplication::focusWindow())
        return m_toolkit.image();
    for (const QString& type : types()) {
        if (!type.startsWith(QLatin1String("image/")))
            continue;
        const std::optional<QByteArray> bytes = paste({QStringLiteral("--type"), type});
        const QImage image = bytes ? QImage::fromData(*bytes) : QImage();
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

std::optional<QString> WaylandClipboard::text() const {
    if (QGuiApplication::focusWindow())
        return m_toolkit.text();
    const QStringList offered = types();
    const bool hasText = std::any_of(offered.cbegin(), offered.cend(), [](const QString& type) {
        return type.startsWith(QLatin1String("text/plain")) ||
               type == QLatin1String("UTF8_STRING") || type == QLatin1String("STRING") ||
               type == QLatin1String("TEXT");
    });
    if (!hasText)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        paste({QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text")});
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}
