#pragma once

#include <QStringList>

class AccountPrompter;
class AlertPresenter;
class Clipboard;
class FileChooser;

// The user's commands, from the tray menu and the global shortcuts. Each
// returns at once; work that waits runs in a task of its own.
namespace Actions {

// Once at start-up. Without a prompter the Account-tab prompts are logged.
void setUp(Clipboard* clipboard, AlertPresenter* alerts, FileChooser* files,
           AccountPrompter* prompter);

// Image files from a dialog; one dialog at a time.
void chooseFiles();
// Asks before uploading files found on the clipboard.
void confirmAndUpload(QStringList paths);
// Files, then PNG data, then any picture, then text.
void uploadClipboard();
// Switches the global shortcuts (all but this one's) off or on.
void toggleUploads();

} // namespace Actions
