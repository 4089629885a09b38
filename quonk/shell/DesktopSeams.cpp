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
#include "quonk/platform/wayland/GnomeKeyBindings.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"
#include "quonk/platform/wayland/HotkeyRoute.h"
#include "quonk/platform/wayland/KGlobalAccelHotkeyBackend.h"
#include "quonk/platform/wayland/KWinFocusedOutput.h"
#include "quonk/platform/wayland/PermissionStoreScreenAccess.h"
#include "quonk/platform/wayland/PortalHotkeyBackend.h"
#include "quonk/platform/wayland/PortalScreenshotTool.h"
#include "quonk/platform/wayland/ScreencopyCapture.h"
#include "quonk/platform/wayland/ScreencopyRecordingSource.h"
#include "quonk/platform/wayland/ScreencopyScreenAccess.h"
#include "quonk/platform/wayland/SwayFocusedOutput.h"
#include "quonk/platform/wayland/SwayIpc.h"
#include "quonk/platform/wayland/SwayKeyBindings.h"
#include "quonk/platform/wayland/WaylandClipboard.h"
#include "quonk/platform/x11/X11ScreenAccess.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/platform/x11/XcbRecordingSource.h"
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
    XcbRecordingSource recording;
    X11ScreenAccess screenAccess;
    DesktopLinkOpener links;
    SettingsAccountPrompter prompter;
    XdgAutostart loginItem;
    ScreencopyCapture screencopy;
    GrimScreenshotTool grim{{}, &screencopy};
    ScreencopyScreenAccess screencopyAccess;
    PortalScreenshotTool portal{portalOptions(session)};
    PermissionStoreScreenAccess permissionStore;
    WaylandClipboard waylandClipboard{clipboard};
    PortalHotkeyBackend portalHotkeys{DesktopKeyBindings::labels()};
    KGlobalAccelHotkeyBackend kdeHotkeys{DesktopKeyBindings::labels()};
    SwayKeyBindings swayKeys{SwayIpc::socketPath()};
    GnomeKeyBindings gnomeKeys;
    SwayFocusedOutput swayOutput{SwayIpc::socketPath()};
    ScreencopyRecordingSource screencopyRecording{&swayOutput};
    KWinFocusedOutput kwinOutput;
    BoundKeys unreportedKeys;
    BoundKeys* boundKeys = startBoundKeys();
    FocusedOutput* focusedOutput = nullptr;
    QString focusSource;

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

    // Where the desktop holds the keys, what it binds, read from now on; a
    // desktop that does not say binds none that quonk knows of.
    BoundKeys* startBoundKeys() {
        switch (hotkeyRoute.kind) {
        case HotkeyRoute::Kind::xcb:
            return nullptr;
        case HotkeyRoute::Kind::portal:
            return &portalHotkeys.keys();
        case HotkeyRoute::Kind::kglobalaccel:
            return &kdeHotkeys.keys();
        case HotkeyRoute::Kind::desktopOwned:
            break;
        }
        switch (hotkeyRoute.desktop) {
        case HotkeyRoute::Desktop::gnome:
            gnomeKeys.start();
            return &gnomeKeys.keys();
        case HotkeyRoute::Desktop::sway:
            swayKeys.start();
            return &swayKeys.keys();
        case HotkeyRoute::Desktop::other:
            break;
        }
        return &unreportedKeys;
    }

    // Qt knows the pointer's place on X11 only; on Wayland the compositor's
    // focused output stands for it where the compositor tells it.
    void chooseFocusedOutput() {
        if (!session.wayland) {
            focusSource = QStringLiteral("the one under the pointer");
        } else if (!SwayIpc::socketPath().isEmpty()) {
            focusedOutput = &swayOutput;
            focusSource = QStringLiteral("sway's focused output");
        } else if (session.isDesktop(QStringLiteral("KDE"))) {
            focusedOutput = &kwinOutput;
            focusSource = QStringLiteral("KWin's active output");
        } else {
            focusSource = QStringLiteral("the primary one");
        }
    }

    static PortalScreenshotTool::Options portalOptions(const DesktopSession& session) {
        PortalScreenshotTool::Options options;
        options.interactiveArea = session.portalSelectsArea();
        options.interactiveWindow = session.portalSelectsWindow();
        if (session.isDesktop(QStringLiteral("KDE")))
            options.backendPackage = QStringLiteral("xdg-desktop-portal-kde");
        else if (!session.isDesktop(QStringLiteral("GNOME")))
            options.backendPackage = QStringLiteral("xdg-desktop-portal-wlr");
        return options;
    }
};

DesktopSeams::DesktopSeams() : m_parts(std::make_unique<Parts>()) {
    m_parts->chooseFocusedOutput();
    qCInfo(logger,
           "Desktop: %s; hot keys: %s; screen with the pointer: %s; notifications: freedesktop; "
           "sound: libcanberra; keys: Secret Service; autostart: XDG; dialogs and links: Qt",
           qUtf8Printable(m_parts->session.describe()),
           qUtf8Printable(m_parts->hotkeyRoute.describe()), qUtf8Printable(m_parts->focusSource));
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
    seams.boundKeys = p.boundKeys;
    seams.focusedOutput = p.focusedOutput;
    seams.desktopKeys = DesktopKeyBindings::forRoute(p.hotkeyRoute);
    switch (p.session.capture()) {
    case DesktopSession::Capture::xcb:
        seams.screenshots = &p.screenshots;
        seams.screenAccess = &p.screenAccess;
        seams.recording = &p.recording;
        break;
    case DesktopSession::Capture::grim:
        seams.screenshots = &p.grim;
        seams.screenAccess = &p.screencopyAccess;
        seams.recording = &p.screencopyRecording;
        break;
    case DesktopSession::Capture::portal:
        seams.screenshots = &p.portal;
        // Elsewhere the portal asks by itself, as it needs.
        seams.screenAccess = p.session.isDesktop(QStringLiteral("GNOME"))
                                 ? static_cast<ScreenAccess*>(&p.permissionStore)
                                 : &p.screencopyAccess;
        break;
    }
    seams.links = &p.links;
    seams.prompter = &p.prompter;
    seams.loginItem = &p.loginItem;
    return seams;
}
