// Stands in for the quonk program inside a test bundle: starts the updater as
// the application does, answers every alert with its first button, and
// appends what happens to the file $QUONK_TEST_EVENTS. With --check it also
// runs the user's own check at once.
#include "quonk/core/AppInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/AlertPresenter.h"
#include "quonk/platform/freedesktop/FreedesktopNotifications.h"
#include "quonk/update/Updater.h"

#include <QCoreApplication>
#include <QFile>

namespace {

void record(const QString& line) {
    QFile events(qEnvironmentVariable("QUONK_TEST_EVENTS"));
    if (events.open(QIODevice::WriteOnly | QIODevice::Append))
        events.write(line.toUtf8() + '\n');
}

class RecordingPresenter : public AlertPresenter {
public:
    QCoro::Task<AlertAnswer> present(Alert alert, QWidget*) override {
        record(QStringLiteral("alert ") + alert.message + QStringLiteral(" | ") +
               alert.informative);
        co_return AlertAnswer{};
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Prefs::registerDefaults();
    FreedesktopNotifications notifications;
    Notifier::shared().setUp(&notifications, nullptr);
    RecordingPresenter alerts;
    Updater::shared().setUp({.alerts = &alerts,
                             .uploadsRunning = [] { return false; },
                             .publicKey = qEnvironmentVariable("QUONK_TEST_UPDATE_KEY")});
    record(QStringLiteral("started %1 %2")
               .arg(AppInfo::buildNumber())
               .arg(QCoreApplication::applicationPid()));
    Updater::shared().start();
    if (app.arguments().contains(QStringLiteral("--check")))
        Updater::shared().check(true);
    const int status = app.exec();
    record(QStringLiteral("quit %1").arg(QCoreApplication::applicationPid()));
    return status;
}
