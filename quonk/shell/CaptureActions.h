#pragma once

#include "quonk/capture/ScreenCapture.h"
#include "quonk/shortcuts/HotkeyAction.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The capture commands and the dispatch of global hot keys.
namespace Actions {

// What the commands reach in other subsystems, handed over once at start-up.
// Absent hooks are skipped.
struct CaptureHooks {
    // UploadManager::shared().uploadImage(png, prefix)
    std::function<void(QByteArray png, QString prefix)> uploadImage;
    // The settings window on its Account tab.
    std::function<void()> showAccountTab;
    // Whether the status menu is open, and closing it.
    std::function<bool()> menuIsOpen;
    std::function<void()> closeMenu;
    // The other commands a hot key can start.
    std::function<void()> chooseFiles;
    std::function<void()> uploadClipboard;
    std::function<void()> toggleUploads;
};

void setUpCapture(CaptureHooks hooks);

// Returns at once; the capture and the upload follow in a task. afterMenu:
// the status menu was open just before, so wait for it to leave the screen.
void capture(ScreenCapture::Mode mode, bool afterMenu);
// Every hot key but the toggle is ignored while uploads are disabled.
void hotkeyPressed(HotkeyAction action);

} // namespace Actions
