#include "quonk/core/Detached.h"
#include "quonk/shell/AppDelegate.h"
#include "quonk/shell/DesktopSeams.h"
#include "quonk/shell/SingleInstance.h"

#include <QApplication>
#include <QDir>

namespace {

// Every argument names a file; a second quonk hands them to the first.
QList<QUrl> fileArguments(const QStringList& arguments) {
    QList<QUrl> files;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url = QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
        if (url.isLocalFile())
            files << url;
    }
    return files;
}

QCoro::Task<> launch(AppDelegate* delegate, QList<QUrl> files) {
    delegate->willFinishLaunching();
    co_await delegate->didFinishLaunching();
    if (!files.isEmpty())
        delegate->open(files);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quonk"));
    QApplication::setDesktopFileName(QStringLiteral("quonk"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QList<QUrl> files = fileArguments(QApplication::arguments());
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::heldByAnother)
        return SingleInstance::handOver(files) ? 0 : 1;

    const DesktopSeams desktop;
    AppDelegate delegate(desktop.seams());
    QObject::connect(&instance, &SingleInstance::activated, &delegate, &AppDelegate::reopen);
    QObject::connect(&instance, &SingleInstance::opened, &delegate, &AppDelegate::open);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    detach(&delegate, "Starting", launch(&delegate, files));
    return app.exec();
}
