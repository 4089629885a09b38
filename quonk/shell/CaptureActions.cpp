#include "quonk/shell/CaptureActions.h"

#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Detached.h"
#include "quonk/core/LoggingAccountPrompter.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/shell/Actions.h"
#include "quonk/shell/EditorActions.h"
#include "quonk/shell/RecordActions.h"
#include "quonk/upload/UploadManager.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <chrono>

namespace Actions {

namespace {

AccountPrompter* g_prompter = nullptr;

QCoro::Task<> captureAndUpload(ScreenCapture::Mode mode, bool afterMenu, bool edit) {
    const bool allowed = co_await ScreenPermission::ensure();
    if (!allowed)
        co_return;
    Session::shared().warmUpServer();
    if (afterMenu) {
        // The closing menu must not be in the picture.
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    }
    const std::optional<Screenshot> picture = co_await ScreenCapture::capture(mode);
    if (!picture)
        co_return;
    rememberCapture(*picture);
    if (edit || Prefs::integer(Prefs::Key::afterCapture) == Prefs::afterCaptureEdits) {
        co_await Actions::edit(*picture);
        co_return;
    }
    if (picture->png.isEmpty())
        co_await UploadManager::shared().uploadScreenshot(picture->pixels, QStringLiteral("ss"));
    else
        UploadManager::shared().uploadImage(picture->png, QStringLiteral("ss"));
}

} // namespace

void setUpCapture(AccountPrompter* prompter) {
    static LoggingAccountPrompter logging;
    g_prompter = prompter ? prompter : &logging;
}

void capture(ScreenCapture::Mode mode, bool afterMenu, bool edit) {
    if (!Session::shared().isLoggedIn() &&
        !UploadManager::shared().destinationFor(CustomUploader::Kind::Image)) {
        if (g_prompter)
            g_prompter->showAccountTab();
        return;
    }
    detach(qApp, "Capturing the screen", captureAndUpload(mode, afterMenu, edit));
}

void run(HotkeyAction action, bool afterMenu) {
    switch (action) {
    case HotkeyAction::captureArea:
        capture(ScreenCapture::Mode::area, afterMenu);
        break;
    case HotkeyAction::captureDesktop:
        capture(ScreenCapture::Mode::desktop, afterMenu);
        break;
    case HotkeyAction::captureWindow:
        capture(ScreenCapture::Mode::window, afterMenu);
        break;
    case HotkeyAction::uploadFile:
        chooseFiles();
        break;
    case HotkeyAction::uploadClipboard:
        uploadClipboard();
        break;
    case HotkeyAction::toggle:
        toggleUploads();
        break;
    case HotkeyAction::captureAreaEdit:
        capture(ScreenCapture::Mode::area, afterMenu, true);
        break;
    case HotkeyAction::captureWindowEdit:
        capture(ScreenCapture::Mode::window, afterMenu, true);
        break;
    case HotkeyAction::captureDesktopEdit:
        capture(ScreenCapture::Mode::desktop, afterMenu, true);
        break;
    case HotkeyAction::editLastCapture:
        editLastCapture();
        break;
    case HotkeyAction::recordArea:
        record(RecordingSource::Pick::area, afterMenu);
        break;
    case HotkeyAction::recordScreen:
        record(RecordingSource::Pick::screen, afterMenu);
        break;
    case HotkeyAction::recordWindow:
        record(RecordingSource::Pick::window, afterMenu);
        break;
    case HotkeyAction::stopRecording:
        stopRecording();
        break;
    }
}

void hotkeyPressed(HotkeyAction action) {
    if (action != HotkeyAction::toggle && Prefs::boolValue(Prefs::Key::uploadsDisabled))
        return;
    StatusMenu& menu = StatusMenu::shared();
    const bool menuWasOpen = menu.isOpen();
    if (menuWasOpen)
        menu.closeMenu();
    run(action, menuWasOpen);
}

} // namespace Actions
