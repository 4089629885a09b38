#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/shell/ActionNames.h"
#include "quonk/shell/AppDelegate.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shell/DesktopSeams.h"
#include "quonk/shell/SingleInstance.h"
#include "quonk/upload/UploadManager.h"
#include "quonk/upload/UploaderImport.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <malloc.h>
#include <optional>
#include <utility>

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

void runAction(AppDelegate* delegate, const QString& name) {
    const std::optional<ActionNames::Action> action = ActionNames::parse(name);
    if (!action)
        qCWarning(logger, "Unknown action \"%s\" asked for", qUtf8Printable(name));
    else if (action->hotkey)
        Actions::hotkeyPressed(*action->hotkey);
    else if (action->command == ActionNames::Command::retryUnsent)
        UploadManager::shared().retryUnsent();
    else
        delegate->reopen();
}

// Actions asked for while quonk starts (its own --action, or a desktop that
// started it through D-Bus activation) wait for the stored login.
struct PendingActions {
    bool launched = false;
    QStringList waiting;
};

QCoro::Task<> launch(AppDelegate* delegate, QList<QUrl> files, PendingActions* actions) {
    delegate->willFinishLaunching();
    co_await delegate->didFinishLaunching();
    if (!files.isEmpty())
        delegate->open(files);
    actions->launched = true;
    for (const QString& name : std::exchange(actions->waiting, {}))
        runAction(delegate, name);
}

} // namespace

// Called by quonk's main(), which has handed over what it could without the
// toolkit: `argc` lives as long as the application.
extern "C" Q_DECL_EXPORT int quonkApplicationMain(int& argc, char** argv) {
    // Pictures of a capture come and go in megabytes: a fixed threshold keeps
    // them in their own mappings, handed back whole when freed, where glibc's
    // moving one would soon place them on heaps that only grow.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The encoders' worker threads would each keep an arena of their own.
    mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quonk"));
    QApplication::setDesktopFileName(QStringLiteral("in.quonk.Quonk"));
    QApplication::setQuitOnLastWindowClosed(false);

    // `quonk --action NAME`: the action in the running quonk, or in this one as it starts.
    const QStringList arguments = QApplication::arguments();
    std::optional<QString> action;
    if (arguments.value(1) == QLatin1String("--action")) {
        if (arguments.size() != 3 || !ActionNames::parse(arguments[2])) {
            std::fprintf(stderr, "quonk: unknown action \"%s\"; the actions are: %s\n",
                         qUtf8Printable(arguments.mid(2).join(u' ')),
                         qUtf8Printable(ActionNames::all().join(QStringLiteral(", "))));
            return 2;
        }
        action = arguments[2];
    }
    // `quonk --import-uploader FILE.sxcu`: the same as opening the file with quonk.
    QStringList named = arguments;
    if (arguments.value(1) == QLatin1String("--import-uploader")) {
        if (arguments.size() != 3 || !UploaderImport::isUploaderFile(arguments[2])) {
            std::fprintf(stderr, "quonk: --import-uploader takes one custom uploader file "
                                 "(FILE.sxcu)\n");
            return 2;
        }
        named.removeAt(1);
    }
    const QList<QUrl> files = action ? QList<QUrl>() : fileArguments(named);
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::heldByAnother) {
        const bool answered =
            action ? SingleInstance::activateAction(*action) : SingleInstance::handOver(files);
        return answered ? 0 : 1;
    }

    const DesktopSeams desktop;
    AppDelegate delegate(desktop.seams());
    QObject::connect(&instance, &SingleInstance::activated, &delegate, &AppDelegate::reopen);
    QObject::connect(&instance, &SingleInstance::opened, &delegate, &AppDelegate::open);
    PendingActions actions;
    if (action)
        actions.waiting << *action;
    QObject::connect(&instance, &SingleInstance::actionActivated, &delegate,
                     [&delegate, &actions](const QString& name) {
                         if (actions.launched)
                             runAction(&delegate, name);
                         else
                             actions.waiting << name;
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    detach(&delegate, "Starting", launch(&delegate, files, &actions));
    return app.exec();
}
