#include "quonk/upload/UploadManager.h"

#include "QuonkKit/CancelToken.h"
#include "QuonkKit/ImageSniffer.h"
#include "QuonkKit/QuonkClient.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/platform/Clipboard.h"
#include "quonk/session/AccountPrompter.h"
#include "quonk/session/LoggingAccountPrompter.h"
#include "quonk/session/Prefs.h"
#include "quonk/session/Session.h"
#include "quonk/shell/AppInfo.h"
#include "quonk/shell/Log.h"
#include "quonk/shell/Notifier.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/UploadFailure.h"
#include "quonk/upload/UploadPreparation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace {

const QString errorTitle = QStringLiteral("An error occurred");

} // namespace

UploadManager& UploadManager::shared() {
    static UploadManager* manager = new UploadManager;
    return *manager;
}

void UploadManager::setUp(Clipboard* clipboard, AccountPrompter* prompter) {
    static LoggingAccountPrompter loggingPrompter;
    m_clipboard = clipboard;
    m_prompter = prompter ? prompter : &loggingPrompter;
}

bool UploadManager::requireLogin() {
    if (Session::shared().isLoggedIn())
        return true;
    if (m_prompter)
        m_prompter->showAccountTab();
    return false;
}

QString UploadManager::fileName(const QString& prefix, const QDateTime& moment,
                                const QString& extension) {
    const QString stamp =
        QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    return prefix + QStringLiteral(" (") + stamp + QStringLiteral(").") + extension;
}

void UploadManager::uploadImage(QByteArray png, QString prefix) {
    if (!requireLogin())
        return;
    QByteArray data = png;
    QString extension = QStringLiteral("png");
    if (Prefs::integer(Prefs::Key::quality) != 0) {
        if (auto jpeg = ImageEncoding::jpegIfSmaller(png)) {
            data = std::move(*jpeg);
            extension = QStringLiteral("jpg");
        }
    }
    const QString name = fileName(prefix, QDateTime::currentDateTime(), extension);
    if (Prefs::boolValue(Prefs::Key::saveCopy))
        saveLocalCopy(data, name);
    enqueue({data, name});
}

void UploadManager::uploadFiles(QStringList paths) {
    if (paths.isEmpty() || !requireLogin())
        return;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        QFile file(path);
        if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
            const QString reason =
                info.isDir() ? QStringLiteral("Is a folder") : file.errorString();
            qCCritical(logger, "Couldn't read %s: %s", qUtf8Printable(path),
                       qUtf8Printable(reason));
            Notifier::shared().show(
                errorTitle, QStringLiteral("Failed to upload ") + info.fileName() +
                                QStringLiteral(". It may be in use by another application."));
            continue;
        }
        const QByteArray data = file.readAll();
        Job job{data, info.fileName()};
        if (!ImageSniffer::isAccepted(data)) {
            if (auto converted = UploadPreparation::convertImage(data)) {
                const QString base = info.fileName().section(u'.', 0, -2);
                job = {converted->data,
                       (base.isEmpty() ? info.fileName() : base) + u'.' + converted->fileExtension};
            }
        }
        enqueue(job);
    }
}

void UploadManager::uploadText(QString text) {
    if (!requireLogin())
        return;
    enqueue({text.toUtf8(), QStringLiteral("clipboard.txt")});
}

void UploadManager::enqueue(Job job) {
    m_queue.append(std::move(job));
    if (m_working)
        return;
    m_working = true;
    StatusMenu::shared().cancelItem()->setVisible(true);
    emit runningChanged(true);
    drainQueue();
}

void UploadManager::cancel() {
    if (m_current)
        m_current->cancel();
}

QCoro::Task<> UploadManager::drainQueue() {
    while (!m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        co_await run(std::move(job));
    }
    m_working = false;
    StatusMenu::shared().cancelItem()->setVisible(false);
    emit runningChanged(false);
}

QCoro::Task<> UploadManager::run(Job job) {
    StatusMenu& menu = StatusMenu::shared();
    for (int a = 0;; ++a) {
        menu.beginProgress();
        const Outcome outcome = co_await attempt(job);
        switch (outcome.kind) {
        case Outcome::Kind::success:
            onSuccess(outcome.text);
            co_return;
        case Outcome::Kind::failure:
            if (outcome.retry && a < 2) {
                const int left = 2 - a;
                Notifier::shared().show(errorTitle,
                                        QStringLiteral("%1 - Retrying %2 more time%3...")
                                            .arg(outcome.text)
                                            .arg(left)
                                            .arg(left == 1 ? QString() : QStringLiteral("s")));
                continue;
            }
            menu.flash(false);
            Notifier::shared().show(errorTitle, outcome.text);
            co_return;
        case Outcome::Kind::notAuthorized:
            m_queue.clear();
            menu.flash(false);
            Notifier::shared().show(errorTitle, QStringLiteral("Authentication failure"));
            Session::shared().authenticationFailed();
            co_return;
        case Outcome::Kind::cancelled:
            menu.resetIcon();
            Notifier::shared().show(QStringLiteral("quonk"), QStringLiteral("Upload cancelled!"));
            co_return;
        }
    }
}

QCoro::Task<UploadManager::Outcome> UploadManager::attempt(Job job) {
    const std::optional<QString> key = Session::shared().apiKey();
    if (!key || key->isEmpty())
        co_return Outcome{Outcome::Kind::notAuthorized, {}, false};
    const QuonkClient client = AppInfo::makeClient(Prefs::apiURL());
    auto* token = new CancelToken(this);
    m_current = token;
    // Reports can outlive the attempt; the icon ignores them after a flash.
    auto progress = [](double fraction) {
        QMetaObject::invokeMethod(
            &StatusMenu::shared(), [fraction] { StatusMenu::shared().setProgress(fraction); },
            Qt::QueuedConnection);
    };
    Outcome outcome;
    try {
        const UploadResult result =
            co_await client.upload(*key, job.data, job.fileName, progress, token);
        if (result.usage)
            Prefs::set(Prefs::Key::usage, *result.usage);
        if (result.succeeded()) {
            outcome = {Outcome::Kind::success, *result.url, false};
        } else if (const auto failure = UploadFailure::forStatus(result.status)) {
            outcome = {Outcome::Kind::failure, failure->message, failure->retry};
        } else {
            outcome = {Outcome::Kind::notAuthorized, {}, false};
        }
    } catch (const TransportError& error) {
        if (error.isCancelled()) {
            outcome = {Outcome::Kind::cancelled, {}, false};
        } else {
            qCCritical(logger, "Upload of %s failed: %s", qUtf8Printable(job.fileName),
                       qUtf8Printable(error.description()));
            const UploadFailure failure = UploadFailure::connection();
            outcome = {Outcome::Kind::failure, failure.message, failure.retry};
        }
    } catch (const ClientError& error) {
        qCCritical(logger, "Upload of %s failed: %s", qUtf8Printable(job.fileName),
                   qUtf8Printable(error.description()));
        const UploadFailure failure = UploadFailure::connection();
        outcome = {Outcome::Kind::failure, failure.message, failure.retry};
    }
    m_current = nullptr;
    token->deleteLater();
    co_return outcome;
}

void UploadManager::onSuccess(const QString& link) {
    StatusMenu& menu = StatusMenu::shared();
    menu.flash(true);
    menu.refreshHistory();
    if (Prefs::boolValue(Prefs::Key::copyLink) && m_clipboard)
        m_clipboard->setText(link);
    Notifier::shared().show(QStringLiteral("quonk complete!"), link, link);
    if (Prefs::boolValue(Prefs::Key::playSound))
        Notifier::shared().playSuccessSound();
    if (Prefs::boolValue(Prefs::Key::openBrowser))
        AppInfo::open(link);
}

void UploadManager::saveLocalCopy(const QByteArray& data, const QString& fileName) {
    const QString folder = Prefs::string(Prefs::Key::saveFolder).value_or(QString());
    const QString target = QDir(folder).filePath(fileName);
    QSaveFile file(target);
    if (!QDir(folder).exists() || !file.open(QIODevice::WriteOnly) ||
        file.write(data) != data.size() || !file.commit()) {
        const QString reason =
            QDir(folder).exists() ? file.errorString() : QStringLiteral("No such folder");
        qCCritical(logger, "Couldn't save a local copy of %s: %s", qUtf8Printable(fileName),
                   qUtf8Printable(reason));
    }
}
