// The upload queue against a scripted server: order, attempts, texts,
// cancellation, logout, what follows a success, and which failures keep the
// job for a later retry.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "LogCapture.h"
#include "PrivateMount.h"

#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/upload/UploadManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

// Feeds jobs to the process-wide UploadManager and checks what comes out: names that reached the
// scripted server, notifications, menu state, and uploads kept for a retry. A test usually sets
// the server's reply in the fixture, enqueues jobs, waits until the queue is idle and then
// compares. The queue outlives each test function, so init() has to bring it, its folder, the
// fixture, the login and the server address back to a known state. The local copy tests bypass the
// queue and call saveLocalCopy() directly.
class tst_UploadQueue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void jobsGoOneAtATimeInOrder();
    void attemptsAndTexts_data();
    void attemptsAndTexts();
    void unreachableServerIsRetriedAndLogged();
    void bodyCutMidUploadIsRetriedAndKept();
    void logoutDropsTheRestOfTheQueue();
    void cancelStopsOnlyTheTransferInFlight();
    void cancelBetweenAttemptsDoesNothing();
    void successSteps_data();
    void successSteps();
    void localCopy();
    void localCopyThatCannotBeWritten_data();
    void localCopyThatCannotBeWritten();
    void faultyJobEndsOnlyItself();

private:
    UploadFixture f;
    UploadManager& queue = UploadManager::shared();
};

// The names of the uploads kept for a retry.
static QStringList kept() {
    // The order is the one unsent() gives, and callers compare it as a list, so the kept jobs must
    // come back in the order they were enqueued.
    QStringList names;
    for (const UnsentUpload& upload : UploadManager::shared().unsent())
        names << upload.fileName;
    return names;
}

void tst_UploadQueue::init() {
    // Waiting comes first: a job still running from the previous test could otherwise write to the
    // folder after it has been emptied, or report into the fixture after its reset.
    QVERIFY(f.waitUntilIdle());
    QDir(queue.unsentFolder()).removeRecursively();
    f.reset();
    f.logIn();
    // Some tests point this at a server of their own, so it is set anew each time.
    Prefs::set(Prefs::Key::apiURL, f.server->url());
}

void tst_UploadQueue::jobsGoOneAtATimeInOrder() {
    QSignalSpy running(&queue, &UploadManager::runningChanged);
    QVERIFY(!StatusMenu::shared().cancelItem()->isVisible());
    queue.enqueue({"one", "1.txt"});
    queue.enqueue({"two", "2.txt"});
    // No event loop has run since the first enqueue(), so this holds only if enqueue() marks the
    // queue as running before it returns.
    QVERIFY(StatusMenu::shared().cancelItem()->isVisible());
    queue.enqueue({"three", "3.txt"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList({"1.txt", "2.txt", "3.txt"}));
    // One signal for the start and one for the end, however many jobs run: the queue must not
    // report itself idle between 1.txt and 2.txt.
    QCOMPARE(running.size(), 2);
    QCOMPARE(running.at(0).at(0).toBool(), true);
    QCOMPARE(running.at(1).at(0).toBool(), false);
    QVERIFY(!StatusMenu::shared().cancelItem()->isVisible());
    QVERIFY(kept().isEmpty());
    // kept() shows what the queue lists; this looks at the folder itself, so a file left behind
    // without being listed also fails the test.
    QVERIFY(QDir(queue.unsentFolder()).isEmpty());
}

// Each row gives the raw reply to every attempt, the number of requests it must cause, and the
// notifications as "title / body" in order.
void tst_UploadQueue::attemptsAndTexts_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("notes");
    // Only a refusal of the file itself lets the job go.
    QTest::addColumn<bool>("keep");
    const QString error = QStringLiteral("An error occurred / ");
    // Three requests are the first attempt plus two retries. The text counts the retries left, 2
    // and then 1, with "time" in the singular for the last, and the final failure drops the
    // suffix.
    QTest::newRow("-3 is retried twice")
        << ScriptedServer::reply(200, "-3") << 3
        << QStringList{error + "Checksum error - Retrying 2 more times...",
                       error + "Checksum error - Retrying 1 more time...", error + "Checksum error"}
        << true;
    QTest::newRow("HTTP 500 is retried twice")
        << ScriptedServer::reply(500, "oops") << 3
        << QStringList{error + "Connection error - Retrying 2 more times...",
                       error + "Connection error - Retrying 1 more time...",
                       error + "Connection error"}
        << true;
    QTest::newRow("-2 is retried")
        << ScriptedServer::reply(200, "-2") << 3
        << QStringList{error + "Connection error - Retrying 2 more times...",
                       error + "Connection error - Retrying 1 more time...",
                       error + "Connection error"}
        << true;
    // The status is 0, but the second field, where the link belongs, is empty. That must count as
    // a failed connection and not as a success with nothing to show.
    QTest::newRow("success without a link is retried")
        << ScriptedServer::reply(200, "0,,1,10") << 3
        << QStringList{error + "Connection error - Retrying 2 more times...",
                       error + "Connection error - Retrying 1 more time...",
                       error + "Connection error"}
        << true;
    // Not retried but still kept: whether to try again at once and whether to keep the job are
    // separate decisions.
    QTest::newRow("-4 once")
        << ScriptedServer::reply(200, "-4") << 1
        << QStringList{error + "Insufficient account storage remaining. Please delete some files "
                               "or consider upgrading to a pro account!"}
        << true;
    QTest::newRow("-5 once") << ScriptedServer::reply(200, "-5") << 1
                             << QStringList{error +
                                            "That file type isn't accepted by your quonk server."}
                             << false;
    QTest::newRow("-6 once") << ScriptedServer::reply(200, "-6") << 1
                             << QStringList{error + "That file is too large for your quonk server."}
                             << false;
    // The HTTP status alone decides here: 413 gets the same text and the same single attempt as a
    // reply of -6, while 500 above is retried.
    QTest::newRow("HTTP 413 once")
        << ScriptedServer::reply(413, "too big") << 1
        << QStringList{error + "That file is too large for your quonk server."} << false;
    QTest::newRow("-1 is an authentication failure")
        << ScriptedServer::reply(200, "-1") << 1 << QStringList{error + "Authentication failure"}
        << true;
}

void tst_UploadQueue::attemptsAndTexts() {
    QFETCH(QByteArray, response);
    QFETCH(int, requests);
    QFETCH(QStringList, notes);
    QFETCH(bool, keep);
    // Listens to the signal, while kept() reads the resulting list; the two are checked against
    // each other below.
    QSignalSpy keptSignal(&queue, &UploadManager::kept);
    // Every attempt gets the same reply, so a failure that is retried uses up all its attempts.
    f.upload = [&](const ScriptedServer::Request&) { return response; };
    queue.enqueue({"data", "a.txt"});
    QVERIFY(f.waitUntilIdle());
    // The server's list has one entry for each request, so a job tried three times appears as
    // a.txt three times.
    QCOMPARE(f.uploadedNames().size(), requests);
    QCOMPARE(f.notifications(), notes);
    QCOMPARE(StatusMenu::shared().iconState(), StatusMenu::IconState::failed);
    QCOMPARE(StatusMenu::shared().toolTip(), QStringLiteral("quonk: upload failed"));
    QCOMPARE(kept(), keep ? QStringList{"a.txt"} : QStringList());
    // Once for the job, not once for each attempt: the -3 row makes three requests and still
    // expects 1.
    QCOMPARE(keptSignal.size(), keep ? 1 : 0);
    // section() cuts off the title, so "An error occurred / Checksum error" becomes "Checksum
    // error". The stored text is that of the final failure, without any "Retrying" suffix.
    if (keep)
        QCOMPARE(queue.unsent().first().lastError, notes.last().section(" / ", 1));
}

void tst_UploadQueue::unreachableServerIsRetriedAndLogged() {
    // A port nobody listens on: the connection is refused.
    ScriptedServer* closed = new ScriptedServer({});
    // The address has to be read while the server exists; deleting it then frees a port that was
    // in use a moment ago.
    const QString url = closed->url();
    delete closed;
    Prefs::set(Prefs::Key::apiURL, url);
    LogCapture log;
    queue.enqueue({"data", "lost.png"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.notifications().size(), 3);
    QCOMPARE(f.notifications().last(), QStringLiteral("An error occurred / Connection error"));
    // One log line for each of the three attempts, so the retried failures are logged too and not
    // just the last one.
    QCOMPARE(log.lines.size(), 3);
    QVERIFY2(log.lines.at(0).text.startsWith("Upload of lost.png failed: "),
             qPrintable(log.lines.at(0).text));
    QCOMPARE(log.lines.at(0).type, QtCriticalMsg);
    QCOMPARE(kept(), QStringList{"lost.png"});
}

void tst_UploadQueue::bodyCutMidUploadIsRetriedAndKept() {
    // A server that drops each connection after the first 64 KiB of the request.
    QTcpServer cutter;
    // Without a port number the system picks a free one, which serverPort() reports below.
    QVERIFY(cutter.listen(QHostAddress::LocalHost));
    int cuts = 0;
    connect(&cutter, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = cutter.nextPendingConnection()) {
            // The count belongs to one connection and must outlive this loop pass, so the lambda
            // shares ownership of it. A single counter for all connections would cut the second
            // attempt too early.
            auto received = std::make_shared<qint64>(0);
            connect(socket, &QTcpSocket::readyRead, socket, [&cuts, socket, received] {
                *received += socket->readAll().size();
                // After abort() the socket is no longer connected, so a further readyRead cannot
                // count the same connection twice.
                if (*received >= 64 * 1024 && socket->state() == QAbstractSocket::ConnectedState) {
                    ++cuts;
                    // abort() drops the connection at once, where a normal close would first
                    // finish pending writes.
                    socket->abort();
                    socket->deleteLater();
                }
            });
        }
    });
    Prefs::set(Prefs::Key::apiURL, QStringLiteral("http://127.0.0.1:%1").arg(cutter.serverPort()));
    // 4 MiB is 64 times the amount at which the server cuts, so most of the body is still unsent
    // when the connection goes.
    queue.enqueue({QByteArray(4 << 20, 'c'), "cut.bin"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(cuts, 3);
    QCOMPARE(f.notifications().last(), QStringLiteral("An error occurred / Connection error"));
    QCOMPARE(kept(), QStringList{"cut.bin"});
    // The kept upload holds the whole body, 4194304 bytes, and not just the part that was still to
    // be sent.
    QCOMPARE(queue.unsent().first().size, 4 << 20);
}

void tst_UploadQueue::logoutDropsTheRestOfTheQueue() {
    // The first reply is refused with -1 but still reports the usage.
    f.upload = [](const ScriptedServer::Request&) {
        // The usage is the fourth field, so the empty link and third field must keep their commas.
        return ScriptedServer::reply(200, "-1,,,4242");
    };
    // Starting from 0 makes sure that the 4242 checked below came from this reply.
    Prefs::set(Prefs::Key::usage, 0);
    queue.enqueue({"one", "1.txt"});
    queue.enqueue({"two", "2.txt"});
    queue.enqueue({"three", "3.txt"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"1.txt"});
    // One message stands for all three jobs; the two that were never sent add none of their own.
    QCOMPARE(f.notifications(), QStringList{"An error occurred / Authentication failure"});
    // Nothing here logs out explicitly: the -1 reply itself ends the session.
    QVERIFY(!Session::shared().apiKey());
    QCOMPARE(f.prompter.calls.first(), QStringLiteral("account tab"));
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 4242);
    // Dropped from the queue, not lost: all three wait for the next login.
    QCOMPARE(kept(), QStringList({"1.txt", "2.txt", "3.txt"}));
    // The second half needs an empty list, or the three uploads kept above would show up in its
    // last comparison.
    QDir(queue.unsentFolder()).removeRecursively();

    // The user logs out while the first of three uploads is on its way: it
    // finishes, the two waiting ones are dropped with one message.
    f.reset();
    // The -1 reply above ended the session, so without a new login the first job could not be
    // sent.
    f.logIn();
    f.upload = [](const ScriptedServer::Request&) {
        // Runs while the server is preparing its answer, so the session is already over when the
        // success arrives, yet that upload must still count as complete.
        Session::shared().logOut();
        return ScriptedServer::reply(200, "0,http://q.test/x,1,10");
    };
    queue.enqueue({"one", "1.txt"});
    queue.enqueue({"two", "2.txt"});
    queue.enqueue({"three", "3.txt"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"1.txt"});
    QCOMPARE(f.notifications(), QStringList({"quonk complete! / http://q.test/x",
                                             "An error occurred / Authentication failure"}));
    QCOMPARE(kept(), QStringList({"2.txt", "3.txt"}));
}

// A notification service that presses "Cancel Upload" when it is asked to
// announce a retry: the moment between two attempts.
class CancellingSink : public RecordingNotificationSink {
public:
    QCoro::Task<std::optional<uint>> show(QString title, QString body, bool clickable,
                                          QString buttonLabel) override {
        // Matches both retry texts, so cancel() is called twice for a job that fails three times.
        // This function has no co_await of its own, so the call happens as soon as show() is
        // called, before the base class records the notification.
        if (body.contains(QStringLiteral("Retrying")))
            UploadManager::shared().cancel();
        return RecordingNotificationSink::show(title, body, clickable, buttonLabel);
    }
};

void tst_UploadQueue::cancelBetweenAttemptsDoesNothing() {
    CancellingSink sink;
    awaitTask(Notifier::shared().setUp(&sink, &f.sound));
    f.upload = [](const ScriptedServer::Request&) { return ScriptedServer::reply(200, "-3"); };
    queue.enqueue({"data", "a.txt"});
    QVERIFY(f.waitUntilIdle());
    // The fixture's sink goes back in before the comparisons, because each of them leaves the
    // function when it fails and the local sink would be destroyed with it.
    awaitTask(Notifier::shared().setUp(&f.sink, &f.sound));
    QCOMPARE(f.uploadedNames().size(), 3);
    // Two retry notices and the final error: a cancel between attempts must neither stop the
    // retries nor add an "Upload cancelled!" message.
    QCOMPARE(sink.shown.size(), 3);
    QCOMPARE(sink.shown.last().body, QStringLiteral("Checksum error"));
}

void tst_UploadQueue::cancelStopsOnlyTheTransferInFlight() {
    // Idle: nothing to cancel.
    queue.cancel();
    QVERIFY(f.notifications().isEmpty());

    // The second upload never gets an answer until it is cancelled.
    f.upload = [](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        if (request.body.contains("2.txt"))
            return std::nullopt;
        return ScriptedServer::reply(200, "0,http://q.test/x,1,10");
    };
    // Cancelling from the server's signal makes sure the second request has fully arrived and is
    // waiting for its answer. With the third upload the count is 3, so that one is left alone.
    connect(f.server.get(), &ScriptedServer::requestFinished, this, [&] {
        if (f.uploadedNames().size() == 2)
            queue.cancel();
    });
    queue.enqueue({"one", "1.txt"});
    queue.enqueue({"two", "2.txt"});
    queue.enqueue({"three", "3.txt"});
    QVERIFY(f.waitUntilIdle());
    // This object outlives the function, so the connection has to be removed by hand; left in
    // place it would cancel the second upload of a later test.
    disconnect(f.server.get(), nullptr, this, nullptr);
    QCOMPARE(f.uploadedNames(), QStringList({"1.txt", "2.txt", "3.txt"}));
    QCOMPARE(f.notifications(),
             QStringList({"quonk complete! / http://q.test/x", "quonk / Upload cancelled!",
                          "quonk complete! / http://q.test/x"}));
    // The user let the cancelled one go.
    QVERIFY(kept().isEmpty());
}

void tst_UploadQueue::successSteps_data() {
    QTest::addColumn<bool>("preferences");
    QTest::newRow("all on") << true;
    QTest::newRow("all off") << false;
}

void tst_UploadQueue::successSteps() {
    QFETCH(bool, preferences);
    Prefs::set(Prefs::Key::copyLink, preferences);
    Prefs::set(Prefs::Key::playSound, preferences);
    Prefs::set(Prefs::Key::openBrowser, preferences);
    // A picture already on the clipboard shows both outcomes: copying the link must replace it,
    // and with copying off it must stay.
    f.clipboard.pngData = QByteArray("earlier picture");
    f.upload = [](const ScriptedServer::Request& request) {
        // The body contains the file name, which tells the two uploads apart. Different links and
        // usage figures show which reply each result came from.
        return ScriptedServer::reply(200, request.body.contains("1.txt")
                                              ? QByteArray("0,http://q.test/first,1,10")
                                              : QByteArray("0,http://q.test/second,2,20"));
    };
    queue.enqueue({"one", "1.txt"});
    queue.enqueue({"two", "2.txt"});
    QVERIFY(f.waitUntilIdle());
    // The notification is always there and opens the link.
    QCOMPARE(f.sink.shown.size(), 2);
    QCOMPARE(f.sink.shown.last().title, QStringLiteral("quonk complete!"));
    QCOMPARE(f.sink.shown.last().body, QStringLiteral("http://q.test/second"));
    QVERIFY(f.sink.shown.last().clickable);
    QCOMPARE(StatusMenu::shared().iconState(), StatusMenu::IconState::complete);
    QCOMPARE(StatusMenu::shared().toolTip(), QStringLiteral("quonk: upload complete!"));
    // The usage is the latest figure reported, not a sum: 10 and then 20 leaves 20, not 30.
    QCOMPARE(Prefs::integer(Prefs::Key::usage), 20);
    // Polled, unlike the checks around it: an idle queue is not taken to mean that both history
    // requests have reached the server.
    QTRY_COMPARE(f.historyRequests(), 2);
    if (preferences) {
        QCOMPARE(f.clipboard.text(), QStringLiteral("http://q.test/second"));
        QVERIFY(!f.clipboard.png());
        QCOMPARE(f.sound.calls.filter("play").size(), 2);
        QCOMPARE(f.opener.opened,
                 QList<QUrl>({QUrl("http://q.test/first"), QUrl("http://q.test/second")}));
    } else {
        QCOMPARE(f.clipboard.writes, 0);
        QVERIFY(f.clipboard.png());
        QVERIFY(f.sound.calls.isEmpty());
        QVERIFY(f.opener.opened.isEmpty());
    }
    Prefs::remove(Prefs::Key::copyLink);
    Prefs::remove(Prefs::Key::playSound);
    Prefs::remove(Prefs::Key::openBrowser);
}

void tst_UploadQueue::localCopy() {
    const QString folder = qEnvironmentVariable("QUONK_TEST_SCRATCH") + QStringLiteral("/copies");
    QVERIFY(QDir().mkpath(folder));
    Prefs::set(Prefs::Key::saveFolder, folder);
    QFile old(folder + QStringLiteral("/a.png"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new contents on purpose: writing "new" over it without truncating would
    // leave "new contents, longer than the new ones".
    old.write("old contents, longer than the new ones");
    old.close();
    queue.saveLocalCopy("new", QStringLiteral("a.png"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("new"));
    Prefs::remove(Prefs::Key::saveFolder);
}

void tst_UploadQueue::localCopyThatCannotBeWritten_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder deleted") << "missing";
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("disk full") << "full";
}

// A log line, nothing half-written, and a missing folder is not created.
void tst_UploadQueue::localCopyThatCannotBeWritten() {
    QFETCH(QString, fault);
    // Each fault has its own folder, so a row never finds what another one left; "/copies-missing"
    // is never created here.
    const QString folder =
        qEnvironmentVariable("QUONK_TEST_SCRATCH") + QStringLiteral("/copies-") + fault;
    std::unique_ptr<PrivateMount> mount;
    if (fault != u"missing") {
        mount = std::make_unique<PrivateMount>(folder, 64 * 1024,
                                               fault == u"full" ? PrivateMount::Access::readWrite
                                                                : PrivateMount::Access::readOnly);
        // Where the mount cannot be set up the row is skipped, since the fault it needs cannot be
        // produced.
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->error()));
        if (fault == u"full") {
            // The earlier copy has to be written before fill() uses up the space.
            QFile earlier(folder + QStringLiteral("/b.png"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier copy");
            earlier.close();
            QVERIFY(mount->fill());
        }
    }
    Prefs::set(Prefs::Key::saveFolder, folder);
    LogCapture log;
    // 8192 bytes would fit on an empty 64 KiB mount, so in the "full" row it is the filler that
    // makes the write fail.
    queue.saveLocalCopy(QByteArray(8192, 'p'), QStringLiteral("b.png"));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.at(0).text.startsWith("Couldn't save a local copy of b.png: "),
             qPrintable(log.lines.at(0).text));
    QCOMPARE(QFileInfo::exists(folder), fault != u"missing");
    // Hidden entries are listed as well, so a temporary file with a leading dot would be noticed.
    // A missing folder gives an empty list.
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (fault == u"full") {
        // The earlier copy of that name is not replaced by an empty one.
        QCOMPARE(left, QStringList({"b.png", "filler"}));
        QFile earlier(folder + QStringLiteral("/b.png"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier copy"));
    } else {
        QCOMPARE(left, QStringList());
    }
    Prefs::remove(Prefs::Key::saveFolder);
}

// An exception inside the queue's detached task is logged and ends only its job.
void tst_UploadQueue::faultyJobEndsOnlyItself() {
    LogCapture log;
    Job broken{"data", "broken.png"};
    // Throws before anything is sent, which is why broken.png is absent from the server's list
    // below.
    broken.prepare = [](Job) -> Job { throw std::runtime_error("corrupt picture"); };
    queue.enqueue(broken);
    queue.enqueue({"two", "2.txt"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"2.txt"});
    // Exactly one line: the exception is not retried, and 2.txt runs after it without logging
    // anything.
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.at(0).type, QtCriticalMsg);
    QCOMPARE(
        log.lines.at(0).text,
        QStringLiteral("UploadManager: Uploading broken.png ended with an error: corrupt picture"));
    // A job that never reached the server is kept all the same.
    QCOMPARE(kept(), QStringList{"broken.png"});
}

QTEST_MAIN(tst_UploadQueue)
#include "tst_UploadQueue.moc"
