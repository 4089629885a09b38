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
#include "quonk/platform/wayland/DesktopPortals.h"
#include "quonk/platform/wayland/DesktopSession.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"
#include "quonk/platform/wayland/HotkeyRoute.h"
#include "quonk/platform/wayland/KGlobalAccelHotkeyBackend.h"
#include "quonk/platform/wayland/PortalHotkeyBackend.h"
#include "quonk/platform/wayland/ScreencopyScreenAccess.h"
#include "quonk/platform/wayland/WaylandClipboard.h"
#include "quonk/platform/x11/X11ScreenAccess.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"
#include "quonk/settings/SettingsAccountPrompter.h"
#include "quonk/shell/DesktopKeyBindings.h"

// X11 parts unless the session says otherwise; notifications and dialogs are
// the same on Wayland.
struct DesktopSeams::Parts {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    DesktopSession session = DesktopSession::detect(environment);
    HotkeyRoute hotkeyRoute = HotkeyRoute::choose(session, DesktopPortals::offered(environment));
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
    PortalHotkeyBackend portalHotkeys{DesktopKeyBindings::labels()};
    KGlobalAccelHotkeyBackend kdeHotkeys{DesktopKeyBindings::labels()};

    HotkeyBackend* hotkeyBackend() {
        switch (hotkeyRoute.kind) {
        case HotkeyRoute::Kind::xcb:
            return &hotkeys;
        case HotkeyRoute::Kind::portal:
            return &portalHotkeys;
        case HotkeyRoute::Kind::kglobalaccel:
            return &kdeHotkeys;
        case HotkeyRoute::Kind::desktopOwned:
            break;
        }
        return nullptr;
    }
};

DesktopSeams::DesktopSeams() : m_parts(std::make_unique<Parts>()) {
    qCInfo(logger,
           "Desktop: %s; hot keys: %s; notifications: freedesktop; sound: libcanberra; keys: "
           "Secret Service; autostart: XDG; dialogs and links: Qt",
           qUtf8Printable(m_parts->session.describe()),
           qUtf8Printable(m_parts->hotkeyRoute.describe()));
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
    seams.hotkeys = p.hotkeyBackend();
    seams.desktopKeys = DesktopKeyBindings::forRoute(p.hotkeyRoute);
    const bool grim = p.session.capture() == DesktopSession::Capture::grim;
    seams.screenshots = grim ? static_cast<ScreenshotTool*>(&p.grim) : &p.screenshots;
    seams.screenAccess = grim ? static_cast<ScreenAccess*>(&p.screencopyAccess) : &p.screenAccess;
    seams.links = &p.links;
    seams.prompter = &p.prompter;
    seams.loginItem = &p.loginItem;
    return seams;
}
