#include "quonk/capture/ScreenPermission.h"

#include "quonk/core/Prefs.h"
#include "quonk/platform/AlertPresenter.h"
#include "quonk/platform/ScreenAccess.h"

namespace ScreenPermission {

namespace {
ScreenAccess* g_access = nullptr;
AlertPresenter* g_alerts = nullptr;
} // namespace

void setUp(ScreenAccess* access, AlertPresenter* alerts) {
    g_access = access;
    g_alerts = alerts;
}

bool isGranted() {
    return !g_access || g_access->isGranted();
}

QCoro::Task<bool> ensure() {
    if (isGranted())
        co_return true;
    if (Prefs::boolValue(Prefs::Key::askedForScreenRecording)) {
        co_await explain();
        co_return false;
    }
    Prefs::set(Prefs::Key::askedForScreenRecording, true);
    co_return g_access->request();
}

QString explanation(const QString& settingsPlace) {
    return QStringLiteral(
               "Without it, the desktop only lets quonk capture your desktop picture.\n\n"
               "In %1, allow quonk to record the screen, then quit and reopen quonk.\n\n"
               "If quonk is already allowed there (this can happen after installing a "
               "new build), remove it, and try again.")
        .arg(settingsPlace);
}

QCoro::Task<> explain() {
    if (!g_alerts || !g_access)
        co_return;
    Alert alert;
    alert.message = QStringLiteral("quonk needs permission to record the screen");
    alert.informative = explanation(g_access->settingsPlace());
    alert.buttons = {QStringLiteral("Open System Settings"), QStringLiteral("Cancel")};
    const AlertAnswer answer = co_await g_alerts->present(alert);
    if (answer.button == AlertAnswer::firstButton)
        openSettings();
}

void openSettings() {
    Prefs::set(Prefs::Key::askedForScreenRecording, true);
    if (!g_access)
        return;
    g_access->request();
    g_access->openSettingsPage();
}

} // namespace ScreenPermission
