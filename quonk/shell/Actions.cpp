#include "quonk/shell/Actions.h"

#include "quonk/core/Detached.h"
#include "quonk/core/LoggingAccountPrompter.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/platform/AlertPresenter.h"
#include "quonk/platform/Clipboard.h"
#include "quonk/platform/FileChooser.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/UploadManager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>

namespace {

struct Seams {
    Clipboard* clipboard = nullptr;
    AlertPresenter* alerts = nullptr;
    FileChooser* files = nullptr;
    AccountPrompter* prompter = nullptr;
};

Seams& seams() {
    static Seams instance;
    return instance;
}

bool choosingFiles = false;

// Only quonk's service needs a login: not when a custom uploader takes `kinds`.
bool requireLogin(QList<CustomUploader::Kind> kinds) {
    if (Session::shared().isLoggedIn())
        return true;
    for (const CustomUploader::Kind kind : kinds) {
        if (UploadManager::shared().destinationFor(kind))
            return true;
    }
    if (seams().prompter)
        seams().prompter->showAccountTab();
    return false;
}

QCoro::Task<> runFileDialog(FileChooser* chooser) {
    const QStringList paths = co_await chooser->chooseImages();
    choosingFiles = false;
    if (!paths.isEmpty())
        UploadManager::shared().uploadFiles(paths);
}

QCoro::Task<> askToUpload(AlertPresenter* alerts, QStringList paths) {
    Alert alert;
    alert.message = paths.size() > 1 ? QStringLiteral("quonk these files?")
                                     : QStringLiteral("quonk this file?");
    QStringList names;
    for (const QString& path : std::as_const(paths))
        names << QFileInfo(path).fileName();
    alert.informative = names.join(u'\n');
    alert.buttons = {QStringLiteral("Upload"), QStringLiteral("Cancel")};
    const AlertAnswer answer = co_await alerts->present(alert);
    if (answer.button == AlertAnswer::firstButton)
        UploadManager::shared().uploadFiles(paths);
}

} // namespace

namespace Actions {

void setUp(Clipboard* clipboard, AlertPresenter* alerts, FileChooser* files,
           AccountPrompter* prompter) {
    static LoggingAccountPrompter loggingPrompter;
    seams() = {clipboard, alerts, files, prompter ? prompter : &loggingPrompter};
}

void chooseFiles() {
    if (choosingFiles || !seams().files)
        return;
    if (!requireLogin({CustomUploader::Kind::File}))
        return;
    Session::shared().warmUpServer();
    choosingFiles = true;
    detach(qApp, "Choosing files to upload", runFileDialog(seams().files));
}

void confirmAndUpload(QStringList paths) {
    if (seams().alerts)
        detach(qApp, "Asking to upload files", askToUpload(seams().alerts, paths));
}

void uploadClipboard() {
    using Kind = CustomUploader::Kind;
    if (!requireLogin({Kind::Image, Kind::File, Kind::Text}) || !seams().clipboard)
        return;
    const Clipboard& clipboard = *seams().clipboard;
    if (const QList<QUrl> files = clipboard.fileUrls(); !files.isEmpty()) {
        QStringList paths;
        for (const QUrl& url : files)
            paths << url.toLocalFile();
        confirmAndUpload(paths);
        return;
    }
    if (const auto png = clipboard.png()) {
        UploadManager::shared().uploadImage(*png, QStringLiteral("clip"));
        return;
    }
    if (const auto image = clipboard.image()) {
        if (const auto png = ImageEncoding::png(*image)) {
            UploadManager::shared().uploadImage(*png, QStringLiteral("clip"));
            return;
        }
    }
    if (const auto text = clipboard.text(); text && !text->isEmpty()) {
        UploadManager::shared().uploadText(*text);
        return;
    }
    Notifier::shared().show(QStringLiteral("An error occurred"),
                            QStringLiteral("Nothing found in the clipboard!"));
}

void toggleUploads() {
    Prefs::set(Prefs::Key::uploadsDisabled, !Prefs::boolValue(Prefs::Key::uploadsDisabled));
    StatusMenu::shared().updateDisabledState();
    if (Prefs::boolValue(Prefs::Key::uploadsDisabled))
        Notifier::shared().show(QStringLiteral("quonk was disabled!"),
                                QStringLiteral("Shortcut keys will no longer be accepted."));
    else
        Notifier::shared().show(QStringLiteral("quonk was enabled!"),
                                QStringLiteral("Shortcut keys will now be accepted."));
}

} // namespace Actions
