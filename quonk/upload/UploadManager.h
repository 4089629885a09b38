#pragma once

#include "quonk/upload/CustomUploadDone.h"
#include "quonk/upload/Job.h"
#include "quonk/upload/UnsentStore.h"

#include "QuonkKit/UploaderStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <functional>

class AccountPrompter;
class AlertPresenter;
class CancelToken;

// Uploads prepared jobs one at a time with up to three attempts each and
// reports what happens by signals; the icon, the menu and the completion steps
// observe them. A refused key ends the session. Every job is kept in the
// unsent folder from the moment it is queued until it is sent, so neither a
// failure nor a quit, a crash or a power cut loses it; only a refusal of the
// file itself, or the user's cancel, lets it go unsent. Main thread only.
class UploadManager : public QObject {
    Q_OBJECT
public:
    struct Setup {
        // Opens the Account tab for a command that needs a login; absent: logged.
        AccountPrompter* prompter = nullptr;
        // Asks custom uploaders' questions; absent: uploads to one that asks fail.
        AlertPresenter* alerts = nullptr;
    };

    static UploadManager& shared();

    // Once at start-up; clears what an interrupted run left in the unsent folder.
    void setUp(Setup setup);

    // Preparation: each needs a login and returns after queueing.
    void uploadImage(QByteArray png, QString prefix);
    // The same for pixels read from the screen, encoded off the GUI thread in
    // the format they are sent in (see ImageEncoding::forUpload); returns once
    // the upload is queued.
    QCoro::Task<> uploadScreenshot(QImage pixels, QString prefix);
    void uploadFiles(QStringList paths);
    // A finished recording ("mp4" or "gif"), named like a capture: "rec (… at …).mp4".
    // The file is removed once the upload is queued, and kept when it cannot be read.
    QCoro::Task<> uploadRecording(QString path, QString extension);
    void uploadText(QString text);

    void enqueue(Job job);
    // Stops the transfer in flight, if any; the queue goes on with the next job.
    void cancel();
    // True while the worker drains the queue.
    bool isRunning() const { return m_working; }

    // Kept uploads that are not queued now, oldest first.
    QList<UnsentUpload> unsent() const;
    // Queues all of them again, or one, under their own names; each needs a
    // login. An upload already queued is not queued twice.
    void retryUnsent();
    void retry(const QString& id);
    void discard(const QString& id);
    QString unsentFolder() const { return m_unsent.folder(); }

    // The custom uploader a new job of the kind goes to; absent: quonk's
    // service. Read from the uploaders' folder each time, so a choice made in
    // quonk-cli holds at once.
    std::optional<QString> destinationFor(CustomUploader::Kind kind) const;

    // The upload name of a picture taken at `moment`: "ss (2024-03-05 at 14.07.09).png".
    static QString fileName(const QString& prefix, const QDateTime& moment,
                            const QString& extension);
    // Into the folder the preferences name; a failure is logged.
    void saveLocalCopy(const QByteArray& data, const QString& fileName);

signals:
    // The worker started, or the queue is empty again.
    void runningChanged(bool running);
    // Attempt 1 to 3 at a job begins.
    void attemptStarted(QString fileName, int attempt);
    // The share of the attempt's body sent so far; a report can arrive after
    // the attempt ended.
    void progressed(double fraction);
    // An attempt failed and the job is tried again.
    void retrying(QString fileName, QString message, int attemptsLeft);
    void succeeded(QString fileName, QString link);
    // A custom uploader took a job; just before succeeded() for it.
    void customSucceeded(CustomUploadDone done);
    // The job failed for good; the message is what the user is told.
    void failed(QString fileName, QString message);
    void cancelled(QString fileName);
    // A job that failed for good is kept for a later retry.
    void kept(QString fileName);
    // What unsent() gives has changed.
    void unsentChanged();

private:
    struct Outcome {
        enum class Kind { success, failure, notAuthorized, cancelled };
        Kind kind = Kind::failure;
        // The link on success, the message on failure.
        QString text;
        bool retry = false;
        // A failure that another try later could mend.
        bool keep = false;
        // The host's other links, for a custom uploader.
        QString thumbnailURL = {};
        QString deletionURL = {};
    };

    UploadManager();
    // Only quonk's service needs a login.
    bool requireLogin(const std::optional<QString>& destination = std::nullopt);
    static void saveCopyIn(const QString& folder, const QByteArray& data, const QString& fileName);
    QCoro::Task<> drainQueue();
    // The job as prepare() leaves it, prepared on a worker thread.
    static QCoro::Task<Job> prepared(Job job);
    // The first attempt goes with the key the job started with.
    QCoro::Task<> run(Job job, std::optional<QString> startKey);
    QCoro::Task<Outcome> attempt(Job job, std::optional<QString> key);
    QCoro::Task<Outcome> attemptCustom(Job job);
    // The token of the transfer about to start, which cancel() reaches.
    CancelToken* beginTransfer();
    // Progress reports from the transfer's thread, emitted on this one.
    std::function<void(double)> progressReporter();
    // The link as the current URL shortener gives it; the link itself when
    // none is chosen or the shortener fails (logged).
    static QCoro::Task<QString> shortened(QString link, std::optional<QString> shortener);
    // The job is done with: kept with the reason it failed, or gone.
    QCoro::Task<> settle(QString unsentId, std::optional<QString> keptBecause);
    // Runs the unsent folder's file work on its writer; true when it succeeded.
    QFuture<bool> write(std::function<bool(UnsentStore&)> work);

    AccountPrompter* m_prompter = nullptr;
    AlertPresenter* m_alerts = nullptr;
    QList<Job> m_queue;
    bool m_working = false;
    // The token of the transfer in flight; null between attempts.
    QPointer<CancelToken> m_current;
    UnsentStore m_unsent;
    UploaderStore m_destinations;
    // The unsent folder's writes and their fsyncs, one at a time in the order
    // they were asked for, off the GUI thread.
    QThreadPool m_writer;
    // The wait for those writes at quit, made once however often setUp() runs.
    QMetaObject::Connection m_writesBeforeQuit;
    // Entries of the jobs queued or under way.
    QSet<QString> m_inFlight;
    // Entries sent or discarded whose removal failed: never offered again.
    QSet<QString> m_gone;
};
