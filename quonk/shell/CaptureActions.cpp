#include "quonk/shell/CaptureActions.h"

#include "quonk/capture/ScreenPermission.h"
#include "quonk/session/Prefs.h"
#include "quonk/session/Session.h"

#include <QCoroTimer>
#include <chrono>

namespace Actions {

namespace {

CaptureHooks g_hooks;

void call(const std::function<void()>& hook) {
    if (hook)
        hook();
}

QCoro::Task<> captureAndUpload(ScreenCapture::Mode mode, bool afterMenu) {
    const bool allowed = co_await ScreenPermission::ensure();
    if (!allowed)
        co_return;
    Session::shared().warmUpServer();
    if (afterMenu) {
        // The closing menu must not be in the picture.
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    }
    const std::optional<QByteArray> picture = co_await ScreenCapture::capture(mode);
    if (picture && g_hooks.uploadImage)
        g_hooks.uploadImage(*picture, QStringLiteral("ss"));
}

} // namespace

void setUpCapture(CaptureHooks hooks) {
    g_hooks = std::move(hooks);
}

void capture(ScreenCapture::Mode mode, bool afterMenu) {
    if (!Session::shared().isLoggedIn()) {
        call(g_hooks.showAccountTab);
        return;
    }
    captureAndUpload(mode, afterMenu);
}

void hotkeyPressed(HotkeyAction action) {
    if (action != HotkeyAction::toggle && Prefs::boolValue(Prefs::Key::uploadsDisabled))
        return;
    const bool menuWasOpen = g_hooks.menuIsOpen && g_hooks.menuIsOpen();
    if (menuWasOpen)
        call(g_hooks.closeMenu);
    switch (action) {
    case HotkeyAction::captureArea:
        capture(ScreenCapture::Mode::area, menuWasOpen);
        break;
    case HotkeyAction::captureDesktop:
        capture(ScreenCapture::Mode::desktop, menuWasOpen);
        break;
    case HotkeyAction::captureWindow:
        capture(ScreenCapture::Mode::window, menuWasOpen);
        break;
    case HotkeyAction::uploadFile:
        call(g_hooks.chooseFiles);
        break;
    case HotkeyAction::uploadClipboard:
        call(g_hooks.uploadClipboard);
        break;
    case HotkeyAction::toggle:
        call(g_hooks.toggleUploads);
        break;
    }
}

} // namespace Actions
