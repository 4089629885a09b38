#pragma once

#include "quonk/upload/Job.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class AccountPrompter;
class CancelToken;
class Clipboard;

// Uploads prepared jobs one at a time with up to three attempts each, and
// acts on the result (icon, notifications, session, clipboard). Main thread only.
class UploadManager : public QObject {
    Q_OBJECT
public:
    static UploadManager& shared();

    // Once at start-up. The prompter opens the Account tab for a command that
    // needs a login; without one the prompt is logged.
    void setUp(Clipboard* clipboard, AccountPrompter* prompter);

    // Preparation: each needs a login and returns after queueing.
    void uploadImage(QByteArray png, QString prefix);
    void uploadFiles(QStringList paths);
    void uploadText(QString text);

    void enqueue(Job job);
    // Stops the transfer in flight, if any; the queue goes on with the next job.
    void cancel();
    // True while the worker drains the queue.
    bool isRunning() const { return m_working; }

    // The upload name of a picture taken at `moment`: "ss (2024-03-05 at 14.07.09).png".
    static QString fileName(const QString& prefix, const QDateTime& moment,
                            const QString& extension);
    void saveLocalCopy(const QByteArray& data, const QString& fileName);

signals:
    // The worker started or the queue drained.
    void runningChanged(bool running);

private:
    struct Outcome {
        enum class Kind { success, failure, notAuthorized, cancelled };
        Kind kind = Kind::failure;
        // The link on success, the message on failure.
        QString text;
        bool retry = false;
    };

    UploadManager() = default;
    bool requireLogin();
    QCoro::Task<> drainQueue();
    QCoro::Task<> run(Job job);
    QCoro::Task<Outcome> attempt(Job job);
    void onSuccess(const QString& link);

    Clipboard* m_clipboard = nullptr;
    AccountPrompter* m_prompter = nullptr;
    QList<Job> m_queue;
    bool m_working = false;
    // The token of the transfer in flight; null between attempts.
    QPointer<CancelToken> m_current;
};
