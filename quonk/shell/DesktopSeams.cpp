#include "quonk/shell/DesktopSeams.h"

#include "quonk/core/Log.h"
#include "quonk/core/SecretServiceStore.h"
#include "quonk/platform/freedesktop/CanberraPlayer.h"
#include "quonk/platform/freedesktop/FreedesktopNotifications.h"
#include "quonk/platform/freedesktop/XdgAutostart.h"
#include "quonk/platform/qt/DesktopLinkOpener.h"
#include "quonk/platform/qt/FileDialogChooser.h"
#include "quonk/platform/qt/MessageBoxPresenter.h"
#include "quonk/platform/qt/SystemClipboard.h"
#include "quonk/platform/x11/X11ScreenAccess.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"
#include "quonk/settings/SettingsAccountPrompter.h"

// X11 is the one session type quonk runs in so far; on Wayland it runs through
// XWayland.
struct DesktopSeams::Parts {
    SecretServiceStore secrets;
    FreedesktopNotifications notifications;
    CanberraPlayer sound;
    SystemClipboard clipboard;
    MessageBoxPresenter alerts;
    FileDialogChooser files;
    XcbHotkeyBackend hotkeys;
    XcbScreenshotTool screenshots;
    X11ScreenAccess screenAccess;
    DesktopLinkOpener links;
    SettingsAccountPrompter prompter;
    XdgAutostart loginItem;
};

DesktopSeams::DesktopSeams() : m_parts(std::make_unique<Parts>()) {
    qCInfo(logger, "Desktop: X11 (hot keys: xcb; screenshots: xcb and slop; notifications: "
                   "freedesktop; sound: libcanberra; keys: Secret Service; autostart: XDG; "
                   "clipboard, dialogs and links: Qt)");
}

DesktopSeams::~DesktopSeams() = default;

AppSeams DesktopSeams::seams() const {
    Parts& p = *m_parts;
    AppSeams seams;
    seams.secrets = &p.secrets;
    seams.notifications = &p.notifications;
    seams.sound = &p.sound;
    seams.clipboard = &p.clipboard;
    seams.alerts = &p.alerts;
    seams.files = &p.files;
    seams.hotkeys = &p.hotkeys;
    seams.screenshots = &p.screenshots;
    seams.screenAccess = &p.screenAccess;
    seams.links = &p.links;
    seams.prompter = &p.prompter;
    seams.loginItem = &p.loginItem;
    return seams;
}
