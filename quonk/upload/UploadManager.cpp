#include "quonk/upload/UploadManager.h"

#include "QuonkKit/CancelToken.h"
#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/ImageSniffer.h"
#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AccountPrompter.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/LoggingAccountPrompter.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/core/UploadFailure.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/UploadPreparation.h"
#include "quonk/upload/UploaderQuestions.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

const QString errorTitle = QStringLiteral("An error occurred");

} // namespace

UploadManager::UploadManager() {
    // One thread runs the writes in the order they were asked for, so an entry is added before it
    // is replaced, and replaced before it is noted as failed or hidden.
    m_writer.setMaxThreadCount(1);
    // Its thread ends once the writes of an upload are done: none idles
    // between uploads.
    m_writer.setExpiryTimeout(0);
}

UploadManager& UploadManager::shared() {
    // Created on first use and never deleted, so no destructor runs at exit; the wait tied to
    // aboutToQuit lets pending writes end instead.
    static UploadManager* manager = new UploadManager;
    return *manager;
}

void UploadManager::setUp(Setup setup) {
    static LoggingAccountPrompter loggingPrompter;
    m_prompter = setup.prompter ? setup.prompter : &loggingPrompter;
    m_alerts = setup.alerts;
    m_writer.waitForDone();
    m_unsent = UnsentStore();
    m_unsent.sweep();
    // A job queued just before a quit is on disk before the program ends.
    if (QCoreApplication::instance() && !m_writesBeforeQuit)
        m_writesBeforeQuit = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     this, [this] { m_writer.waitForDone(); });
    emit unsentChanged();
}

bool UploadManager::requireLogin(const std::optional<QString>& destination) {
    if (destination || Session::shared().isLoggedIn())
        return true;
    if (m_prompter)
        m_prompter->showAccountTab();
    return false;
}

QString UploadManager::fileName(const QString& prefix, const QDateTime& moment,
                                const QString& extension) {
    // The C locale keeps the stamp the same whatever language the user has set.
    const QString stamp =
        QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    return prefix + QStringLiteral(" (") + stamp + QStringLiteral(").") + extension;
}

namespace {

// Absent means no copy is wanted. The callers ask before queueing and pass the answer on, so the
// worker thread reads no preferences.
std::optional<QString> copyFolder() {
    if (!Prefs::boolValue(Prefs::Key::saveCopy))
        return std::nullopt;
    return Prefs::string(Prefs::Key::saveFolder).value_or(QString());
}

} // namespace

std::optional<QString> UploadManager::destinationFor(CustomUploader::Kind kind) const {
    const std::optional<QString> name = m_destinations.current(kind);
    return name && m_destinations.find(*name) ? name : std::nullopt;
}

void UploadManager::uploadImage(QByteArray png, QString prefix) {
    const std::optional<QString> destination = destinationFor(CustomUploader::Kind::Image);
    if (!requireLogin(destination))
        return;
    const QDateTime moment = QDateTime::currentDateTime();
    const bool smaller = Prefs::integer(Prefs::Key::quality) != 0;
    const std::optional<QString> copyFolder = ::copyFolder();
    Job job{png, fileName(prefix, moment, QStringLiteral("png"))};
    job.prepare = [smaller, copyFolder, prefix, moment](Job picture) {
        if (smaller) {
            if (auto jpeg = ImageEncoding::jpegIfSmaller(picture.data)) {
                picture.data = std::move(*jpeg);
                picture.fileName = fileName(prefix, moment, QStringLiteral("jpg"));
            }
        }
        if (copyFolder)
            saveCopyIn(*copyFolder, picture.data, picture.fileName);
        return picture;
    };
    job.kind = CustomUploader::Kind::Image;
    job.destination = destination;
    enqueue(std::move(job));
}

QCoro::Task<> UploadManager::uploadScreenshot(QImage pixels, QString prefix) {
    const std::optional<QString> destination = destinationFor(CustomUploader::Kind::Image);
    if (!requireLogin(destination))
        co_return;
    const QDateTime moment = QDateTime::currentDateTime();
    const bool smart = Prefs::integer(Prefs::Key::quality) != 0;
    const std::optional<QString> copyFolder = ::copyFolder();
    // A named future of a plain function: GCC 12 mishandles temporaries in co_await.
    QFuture<std::optional<ImageEncoding::Encoded>> encoding =
        QtConcurrent::run(&ImageEncoding::forUpload, std::move(pixels), smart);
    const std::optional<ImageEncoding::Encoded> encoded = co_await encoding;
    if (!encoded) {
        qCCritical(logger, "Couldn't encode the screenshot");
        co_return;
    }
    Job job{encoded->data, fileName(prefix, moment, encoded->extension)};
    if (copyFolder)
        job.prepare = [folder = *copyFolder](Job picture) {
            saveCopyIn(folder, picture.data, picture.fileName);
            return picture;
        };
    job.kind = CustomUploader::Kind::Image;
    job.destination = destination;
    enqueue(std::move(job));
}

void UploadManager::uploadFiles(QStringList paths) {
    const std::optional<QString> destination = destinationFor(CustomUploader::Kind::File);
    if (paths.isEmpty() || !requireLogin(destination))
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
        Job job{file.readAll(), info.fileName()};
        if (!ImageSniffer::isAccepted(job.data)) {
            job.prepare = [](Job picture) {
                if (auto converted = UploadPreparation::convertImage(picture.data)) {
                    const QString base = picture.fileName.section(u'.', 0, -2);
                    picture.fileName = (base.isEmpty() ? picture.fileName : base) + u'.' +
                                       converted->fileExtension;
                    picture.data = std::move(converted->data);
                }
                return picture;
            };
        }
        job.destination = destination;
        enqueue(std::move(job));
    }
}

QCoro::Task<> UploadManager::uploadRecording(QString path, QString extension) {
    const std::optional<QString> destination = destinationFor(CustomUploader::Kind::File);
    if (!requireLogin(destination))
        co_return;
    const QDateTime moment = QDateTime::currentDateTime();
    const std::optional<QString> copyFolder = ::copyFolder();
    QFuture<std::optional<QByteArray>> reading =
        QtConcurrent::run([path]() -> std::optional<QByteArray> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return file.readAll();
        });
    const std::optional<QByteArray> data = co_await reading;
    if (!data) {
        qCCritical(logger, "Couldn't read the recording %s", qUtf8Printable(path));
        Notifier::shared().show(
            errorTitle, QStringLiteral("The recording couldn't be read. It is kept in ") + path);
        co_return;
    }
    Job job{*data, fileName(QStringLiteral("rec"), moment, extension)};
    if (copyFolder)
        job.prepare = [folder = *copyFolder](Job clip) {
            saveCopyIn(folder, clip.data, clip.fileName);
            return clip;
        };
    job.destination = destination;
    enqueue(std::move(job));
    QFile::remove(path);
}

void UploadManager::uploadText(QString text) {
    const std::optional<QString> destination = destinationFor(CustomUploader::Kind::Text);
    if (!requireLogin(destination))
        return;
    Job job{text.toUtf8(), QStringLiteral("clipboard.txt")};
    job.kind = CustomUploader::Kind::Text;
    job.destination = destination;
    enqueue(std::move(job));
}

void UploadManager::enqueue(Job job) {
    // retry() sets the id of an entry already on disk; a new job comes without one and has to be
    // stored first.
    const bool retried = !job.unsentId.isEmpty();
    // Written off the GUI thread and on disk before the first attempt: a crash
    // from then on loses nothing.
    if (!retried) {
        job.unsentId = UnsentStore::newId();
        job.kept = write([id = job.unsentId, data = job.data, name = job.fileName](
                             UnsentStore& store) { return store.add(id, data, name); });
    }
    // Marked before the write can end, so unsent() never lists an entry whose job is waiting here.
    m_inFlight.insert(job.unsentId);
    m_queue.append(std::move(job));
    // A retried entry has just left the list; a new one was never on it.
    if (retried)
        emit unsentChanged();
    // The running loop will reach the new job by itself; a second loop would send two at once.
    if (m_working)
        return;
    // Set before drainQueue() is called, because the coroutine runs at once up to its first
    // suspension.
    m_working = true;
    emit runningChanged(true);
    detach(this, "Uploading the queue", drainQueue());
}

void UploadManager::cancel() {
    // The token exists only during a transfer, so a job still waiting or being prepared is not
    // affected. The cancelled transfer ends in attempt() as a TransportError.
    if (m_current)
        m_current->cancel();
}

QCoro::Task<> UploadManager::drainQueue() {
    while (!m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        // Name, id and future are copied out because the job is moved away below, and the fault
        // branch still needs the first two.
        const QString name = job.fileName;
        QString unsentId = job.unsentId;
        QFuture<bool> kept = job.kept;
        std::exception_ptr fault;
        // One job's fault ends that job, never the queue.
        try {
            // The job is under way from here: a logout while its picture is
            // prepared no more stops it than it stops a transfer in flight.
            std::optional<QString> key = Session::shared().apiKey();
            // Asked before the move empties the job. It is true for any prepare step, even one
            // that only saves a local copy.
            const bool changes = bool(job.prepare);
            Job ready = co_await prepared(std::move(job));
            // A retried job has no write of its own, so its future is invalid and it counts as
            // kept. For a new job this wait puts the entry on disk before the first attempt.
            const bool wasKept = !kept.isValid() || co_await kept;
            if (!wasKept) {
                // Not kept (the reason is logged): it is still sent.
                m_inFlight.remove(unsentId);
                // With an empty id, settle() does nothing and run() does not announce the job as
                // kept.
                unsentId.clear();
                ready.unsentId.clear();
            }
            // What is kept is what would have been sent.
            if (changes && !unsentId.isEmpty()) {
                QFuture<bool> replacing =
                    write([id = unsentId, data = ready.data, name = ready.fileName](
                              UnsentStore& store) { return store.replace(id, data, name); });
                co_await replacing;
            }
            co_await run(std::move(ready), std::move(key));
        } catch (...) {
            // A coroutine can't await inside a catch block, so the exception is carried out and
            // dealt with below.
            fault = std::current_exception();
        }
        if (fault) {
            const std::optional<QString> reason = QStringLiteral("Couldn't prepare the upload");
            co_await settle(unsentId, reason);
            Detached::report(Detached::ownerName(this),
                             qUtf8Printable(QStringLiteral("Uploading ") + name), fault);
        }
    }
    // Cleared before the signal, so a listener that queues a job in response starts a new loop.
    m_working = false;
    emit runningChanged(false);
}

QCoro::Task<Job> UploadManager::prepared(Job job) {
    if (!job.prepare)
        co_return job;
    // Taken out first, since the job itself is moved into the call as its argument.
    const auto prepare = std::move(job.prepare);
    // Converting a large photo takes seconds; the tray stays responsive.
    co_return co_await QtConcurrent::run(prepare, std::move(job));
}

QCoro::Task<> UploadManager::run(Job job, std::optional<QString> startKey) {
    const std::optional<CustomUploader> uploader =
        job.destination ? m_destinations.find(*job.destination) : std::nullopt;
    if (uploader && m_alerts && !uploader->questions().isEmpty()) {
        const auto answers =
            co_await UploaderQuestions::ask(m_alerts, uploader->name, uploader->questions());
        if (!answers) {
            // Not asked again: the user chose not to send it.
            const std::optional<QString> gone;
            co_await settle(job.unsentId, gone);
            emit cancelled(job.fileName);
            co_return;
        }
        job.answers = *answers;
    }
    for (int a = 0;; ++a) {
        emit attemptStarted(job.fileName, a + 1);
        const Outcome outcome =
            co_await attempt(job, a == 0 ? startKey : Session::shared().apiKey());
        switch (outcome.kind) {
        case Outcome::Kind::success: {
            // Gone before anyone hears of the link: a sent job is never sent again.
            const std::optional<QString> gone;
            co_await settle(job.unsentId, gone);
            const QString link =
                co_await shortened(outcome.text, destinationFor(CustomUploader::Kind::Url));
            if (job.destination) {
                const bool picture =
                    job.kind == CustomUploader::Kind::Image || ImageSniffer::isAccepted(job.data);
                emit customSucceeded({*job.destination, job.fileName, link, outcome.thumbnailURL,
                                      outcome.deletionURL, picture ? job.data : QByteArray()});
            }
            emit succeeded(job.fileName, link);
            co_return;
        }
        case Outcome::Kind::failure: {
            if (outcome.retry && a < 2) {
                emit retrying(job.fileName, outcome.text, 2 - a);
                continue;
            }
            const std::optional<QString> keptBecause =
                outcome.keep ? std::optional(outcome.text) : std::nullopt;
            co_await settle(job.unsentId, keptBecause);
            emit failed(job.fileName, outcome.text);
            if (outcome.keep && !job.unsentId.isEmpty())
                emit kept(job.fileName);
            co_return;
        }
        case Outcome::Kind::notAuthorized: {
            // The jobs still waiting stay kept for after the next login.
            for (const Job& waiting : std::as_const(m_queue))
                m_inFlight.remove(waiting.unsentId);
            m_queue.clear();
            const QString message = QStringLiteral("Authentication failure");
            const std::optional<QString> keptBecause = message;
            co_await settle(job.unsentId, keptBecause);
            emit failed(job.fileName, message);
            if (!job.unsentId.isEmpty())
                emit kept(job.fileName);
            Session::shared().authenticationFailed();
            co_return;
        }
        case Outcome::Kind::cancelled: {
            // The user chose to stop it.
            const std::optional<QString> gone;
            co_await settle(job.unsentId, gone);
            emit cancelled(job.fileName);
            co_return;
        }
        }
    }
}

CancelToken* UploadManager::beginTransfer() {
    auto* token = new CancelToken(this);
    m_current = token;
    return token;
}

std::function<void(double)> UploadManager::progressReporter() {
    // Reported on the transfer's thread; observers hear it on this one.
    return [this](double fraction) {
        QMetaObject::invokeMethod(
            this, [this, fraction] { emit progressed(fraction); }, Qt::QueuedConnection);
    };
}

QCoro::Task<UploadManager::Outcome> UploadManager::attempt(Job job, std::optional<QString> key) {
    if (job.destination)
        co_return co_await attemptCustom(std::move(job));
    if (!key || key->isEmpty())
        co_return Outcome{Outcome::Kind::notAuthorized, {}, false};
    const QuonkClient client = AppInfo::makeClient(Prefs::apiURL());
    CancelToken* token = beginTransfer();
    const auto progress = progressReporter();
    Outcome outcome;
    try {
        const UploadResult result =
            co_await client.upload(*key, job.data, job.fileName, progress, token);
        if (result.usage)
            Prefs::set(Prefs::Key::usage, *result.usage);
        if (result.succeeded()) {
            outcome = {Outcome::Kind::success, *result.url, false};
        } else if (const auto failure = UploadFailure::forStatus(result.status)) {
            outcome = {Outcome::Kind::failure, failure->message, failure->retry,
                       !failure->aboutTheFile};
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
            outcome = {Outcome::Kind::failure, failure.message, failure.retry, true};
        }
    } catch (const ClientError& error) {
        qCCritical(logger, "Upload of %s failed: %s", qUtf8Printable(job.fileName),
                   qUtf8Printable(error.description()));
        const UploadFailure failure = UploadFailure::connection();
        outcome = {Outcome::Kind::failure, failure.message, failure.retry, true};
    }
    m_current = nullptr;
    token->deleteLater();
    co_return outcome;
}

QCoro::Task<UploadManager::Outcome> UploadManager::attemptCustom(Job job) {
    const QString name = *job.destination;
    const std::optional<CustomUploader> uploader = m_destinations.find(name);
    if (!uploader) {
        co_return Outcome{Outcome::Kind::failure,
                          QStringLiteral("The custom uploader %1 is no longer there.").arg(name),
                          false, true};
    }
    if (!m_alerts && !uploader->questions().isEmpty()) {
        co_return Outcome{
            Outcome::Kind::failure,
            QStringLiteral("%1 asks questions before each upload; quonk-cli can answer them.")
                .arg(name),
            false, true};
    }
    UploadInput input;
    input.kind = job.kind;
    input.fileName = job.fileName;
    if (input.isFile())
        input.data = job.data;
    else
        input.text = QString::fromUtf8(job.data);
    const CustomUploaderClient client(*uploader, AppInfo::userAgent());
    CancelToken* token = beginTransfer();
    const auto progress = progressReporter();
    Outcome outcome;
    try {
        const CustomUploadResult result =
            co_await client.upload(input, job.answers, progress, token);
        outcome = {Outcome::Kind::success, result.url, false};
        outcome.thumbnailURL = result.thumbnailURL;
        outcome.deletionURL = result.deletionURL;
    } catch (const TransportError& error) {
        if (error.isCancelled()) {
            outcome = {Outcome::Kind::cancelled, {}, false};
        } else {
            outcome = {Outcome::Kind::failure, name + QStringLiteral(": ") + error.description(),
                       true, true};
        }
    } catch (const CustomUploaderError& error) {
        // A host that is down or busy may take it a moment later.
        const bool passing = error.kind() == CustomUploaderError::Kind::HttpStatus &&
                             (error.statusCode() >= 500 || error.statusCode() == 429);
        outcome = {Outcome::Kind::failure, name + QStringLiteral(": ") + error.description(),
                   passing, true};
    }
    if (outcome.kind == Outcome::Kind::failure) {
        // The texts quote the host's reply with the uploader's keys cut out.
        qCCritical(logger, "Upload of %s failed: %s", qUtf8Printable(job.fileName),
                   qUtf8Printable(outcome.text));
    }
    m_current = nullptr;
    token->deleteLater();
    co_return outcome;
}

QCoro::Task<QString> UploadManager::shortened(QString link, std::optional<QString> shortener) {
    const std::optional<CustomUploader> uploader =
        shortener ? UploaderStore().find(*shortener) : std::nullopt;
    if (!uploader || !uploader->questions().isEmpty())
        co_return link;
    UploadInput input;
    input.kind = CustomUploader::Kind::Url;
    input.text = link;
    try {
        const CustomUploadResult result =
            co_await CustomUploaderClient(*uploader, AppInfo::userAgent()).upload(input);
        co_return result.url;
    } catch (const ClientError& error) {
        qCWarning(logger, "%s couldn't shorten the link: %s", qUtf8Printable(*shortener),
                  qUtf8Printable(error.description()));
    }
    co_return link;
}

QCoro::Task<> UploadManager::settle(QString unsentId, std::optional<QString> keptBecause) {
    if (unsentId.isEmpty())
        co_return;
    if (keptBecause) {
        QFuture<bool> noting = write([id = unsentId, message = *keptBecause](UnsentStore& store) {
            store.setLastError(id, message);
            return true;
        });
        co_await noting;
        // Released only after the message is written, so listeners that read the list again find
        // the reason in it.
        m_inFlight.remove(unsentId);
        emit unsentChanged();
        co_return;
    }
    // Still in flight until it is gone: never offered for a retry meanwhile.
    QFuture<bool> removing = write([id = unsentId](UnsentStore& store) { return store.hide(id); });
    const bool removed = co_await removing;
    m_inFlight.remove(unsentId);
    if (!removed) {
        // The entry is still on disk, so its id is remembered to keep a sent upload off the list.
        m_gone.insert(unsentId);
        co_return;
    }
    // Made durable after the link is out: a removal that a power cut undoes
    // sends the upload twice at worst, while a disk flush on a busy disk
    // would hold every link back.
    write([](UnsentStore& store) {
        store.purgeHidden();
        return true;
    });
}

QFuture<bool> UploadManager::write(std::function<bool(UnsentStore&)> work) {
    // The task works on its own copy of the store, so it doesn't touch m_unsent from the writer's
    // thread.
    return QtConcurrent::run(
        &m_writer, [store = m_unsent, work = std::move(work)]() mutable { return work(store); });
}

QList<UnsentUpload> UploadManager::unsent() const {
    // Read from the folder on each call, then stripped of what is queued, under way or already
    // done with.
    QList<UnsentUpload> waiting = m_unsent.list();
    waiting.removeIf([this](const UnsentUpload& upload) {
        return m_inFlight.contains(upload.id) || m_gone.contains(upload.id);
    });
    return waiting;
}

void UploadManager::retryUnsent() {
    if (!requireLogin(destinationFor(CustomUploader::Kind::File)))
        return;
    const QList<UnsentUpload> waiting = unsent();
    for (const UnsentUpload& upload : waiting)
        retry(upload.id);
}

void UploadManager::retry(const QString& id) {
    if (m_inFlight.contains(id) || m_gone.contains(id))
        return;
    const std::optional<UnsentUpload> upload = m_unsent.find(id);
    const std::optional<QByteArray> data = upload ? m_unsent.read(id) : std::nullopt;
    if (!data) {
        emit unsentChanged();
        return;
    }
    // The kept entry names no destination: it goes where its kind goes now.
    Job job{*data, upload->fileName};
    job.kind = ImageSniffer::isAccepted(job.data) ? CustomUploader::Kind::Image
                                                  : CustomUploader::Kind::File;
    job.destination = destinationFor(job.kind);
    if (!requireLogin(job.destination))
        return;
    job.unsentId = id;
    enqueue(std::move(job));
}

void UploadManager::discard(const QString& id) {
    // An entry in flight still belongs to its job, which may yet read or rewrite it.
    if (m_inFlight.contains(id))
        return;
    if (!m_unsent.remove(id))
        m_gone.insert(id);
    emit unsentChanged();
}

void UploadManager::saveLocalCopy(const QByteArray& data, const QString& fileName) {
    saveCopyIn(Prefs::string(Prefs::Key::saveFolder).value_or(QString()), data, fileName);
}

// Runs on worker threads as well, so it is static and works from its arguments alone. A failure is
// logged and does not stop the upload.
void UploadManager::saveCopyIn(const QString& folder, const QByteArray& data,
                               const QString& fileName) {
    const QString target = QDir(folder).filePath(fileName);
    // Writes to a temporary file that replaces the target on commit(), so a failed write leaves an
    // earlier copy as it was.
    QSaveFile file(target);
    // commit() alone can miss a full disk and leave an empty file in place of
    // the copy: the flush says whether the bytes got out.
    if (!QDir(folder).exists() || !file.open(QIODevice::WriteOnly) ||
        file.write(data) != data.size() || !file.flush() || !file.commit()) {
        // With the folder missing the file was never opened and has no error text of its own.
        const QString reason =
            QDir(folder).exists() ? file.errorString() : QStringLiteral("No such folder");
        qCCritical(logger, "Couldn't save a local copy of %s: %s", qUtf8Printable(fileName),
                   qUtf8Printable(reason));
    }
}
