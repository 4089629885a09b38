#pragma once

#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/HotkeyAction.h"

class AccountPrompter;

// The capture commands and the dispatch of global hot keys.
namespace Actions {

// Once at start-up. Without a prompter the Account-tab prompt is logged.
void setUpCapture(AccountPrompter* prompter);

// Returns at once; the capture and the upload follow in a task. afterMenu:
// the status menu was open just before, so wait for it to leave the screen.
// edit: the editor opens whatever the preference says.
void capture(ScreenCapture::Mode mode, bool afterMenu, bool edit = false);
// The one handler of every action in the action table, from the tray or a hot key.
void run(HotkeyAction action, bool afterMenu);
// Every hot key but the toggle is ignored while uploads are disabled.
void hotkeyPressed(HotkeyAction action);

} // namespace Actions
