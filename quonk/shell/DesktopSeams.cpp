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
#include "quonk/platform/wayland/DesktopSession.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"
#include "quonk/platform/wayland/ScreencopyScreenAccess.h"
#include "quonk/platform/wayland/WaylandClipboard.h"
#include "quonk/platform/x11/X11ScreenAccess.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"
#include "quonk/settings/SettingsAccountPrompter.h"

// X11 parts unless the session says otherwise; hot keys, notifications and
// dialogs are the same on Wayland so far.
struct DesktopSeams::Parts {
    DesktopSession session = DesktopSession::detect(QProcessEnvironment::systemEnvironment());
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
    GrimScreenshotTool grim;
    ScreencopyScreenAccess screencopyAccess;
    WaylandClipboard waylandClipboard{clipboard};
};

DesktopSeams::DesktopSeams() : m_parts(std::make_unique<Parts>()) {
    qCInfo(logger,
           "Desktop: %s; hot keys: xcb; notifications: freedesktop; sound: libcanberra; keys: "
           "Secret Service; autostart: XDG; dialogs and links: Qt",
           qUtf8Printable(m_parts->session.describe()));
}

DesktopSeams::~DesktopSeams() = default;

AppSeams DesktopSeams::seams() const {
    Parts& p = *m_parts;
    AppSeams seams;
    seams.secrets = &p.secrets;
    seams.notifications = &p.notifications;
    seams.sound = &p.sound;
    const bool wlCopy = p.session.clipboard() == DesktopSession::ClipboardRoute::wlCopy;
    seams.clipboard = wlCopy ? static_cast<Clipboard*>(&p.waylandClipboard) : &p.clipboard;
    seams.alerts = &p.alerts;
    seams.files = &p.files;
    seams.hotkeys = &p.hotkeys;
    const bool grim = p.session.capture() == DesktopSession::Capture::grim;
    seams.screenshots = grim ? static_cast<ScreenshotTool*>(&p.grim) : &p.screenshots;
    seams.screenAccess = grim ? static_cast<ScreenAccess*>(&p.screencopyAccess) : &p.screenAccess;
    seams.links = &p.links;
    seams.prompter = &p.prompter;
    seams.loginItem = &p.loginItem;
    return seams;
}
