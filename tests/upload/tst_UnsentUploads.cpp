// Uploads kept until they are sent: the private folder and its files, what a
// crash leaves there, retries under the original name, the menu of unsent
// uploads and the offer to retry them.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "LogCapture.h"
#include "PrivateMount.h"
#include "ScriptedServer.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/menubar/UnsentMenu.h"
#include "quonk/upload/UnsentReminder.h"
#include "quonk/upload/UnsentStore.h"
#include "quonk/upload/UploadManager.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// lstat() describes a link itself, not its target. The struct starts zeroed, so a failed call
// yields mode 0, which matches neither 0700 nor 0600 and fails the comparison.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
    // file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

// A file that can't be opened reads as empty, so this only proves something when compared with
// non-empty bytes.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result also checks the order in which uploads are
// kept.
QStringList names(const QList<UnsentUpload>& uploads) {
    QStringList result;
    for (const UnsentUpload& upload : uploads)
        result << upload.fileName;
    return result;
}

// The text must match exactly. Callers trigger the result directly, so the labels used here have
// to follow those in the menu.
QAction* itemNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class tst_UnsentUploads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keptPrivatelyWithExactBytes();
    void namesStayInsideTheirEntry_data();
    void namesStayInsideTheirEntry();
    void linksLeadNowhere_data();
    void linksLeadNowhere();
    void crashLeftoversAreSweptOrSurvive();
    void noRoomToKeepItStillUploads();
    void preparedPictureIsWhatIsKept();
    void retryKeepsTheNameAndSendsOnce();
    void menuRetriesShowsAndDiscards();
    void offerOnceAtStartAndAfterASuccess();

private:
    // One upload that failed with "Connection error" and is kept.
    void keepOne(const QString& name, const QByteArray& data);

    UploadFixture f;
    UploadManager& queue = UploadManager::shared();
    // Set again by init() before each test, so tests and helpers may use it without asking the
    // queue.
    QString folder;
};

// The order matters: a job still running from the previous test could write into the folder while
// it is being deleted, so the queue has to drain first.
void tst_UnsentUploads::init() {
    QVERIFY(f.waitUntilIdle());
    folder = queue.unsentFolder();
    // Removes the folder itself too, so each test begins without one and whatever needs it has to
    // create it.
    QDir(folder).removeRecursively();
    f.reset();
    f.logIn();
    // Points the queue at the scripted server; f.server has to exist by now, since its address is
    // read here.
    Prefs::set(Prefs::Key::apiURL, f.server->url());
}

// The 503 makes the upload fail, which is what gets it kept. The closing reset() forgets the
// requests and notifications of the failure and brings back the answer that succeeds, so callers
// count only their own traffic. A failed QVERIFY here leaves only this helper; the calling test
// goes on.
void tst_UnsentUploads::keepOne(const QString& name, const QByteArray& data) {
    f.upload = [](const ScriptedServer::Request&) { return ScriptedServer::reply(503); };
    queue.enqueue({data, name});
    QVERIFY(f.waitUntilIdle());
    f.reset();
}

void tst_UnsentUploads::keptPrivatelyWithExactBytes() {
    // A folder left readable by an older version is closed on first use.
    QVERIFY(QDir().mkpath(folder));
    // Qt's permission flags use one hex digit each for owner, user, group and other, so this is
    // mode 0755 on disk.
    QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
    QByteArray bytes(300000, '\0');
    // The values run through 0 to 250 and repeat only after 251 bytes, so a lost, doubled or
    // shifted block of a round size shows up in the comparison. Byte 1 is 7 and byte 36 is 252 %
    // 251 = 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    keepOne(QStringLiteral("report.bin"), bytes);

    const QList<UnsentUpload> kept = queue.unsent();
    QCOMPARE(names(kept), QStringList{"report.bin"});
    QCOMPARE(kept.first().size, bytes.size());
    QCOMPARE(kept.first().lastError, QStringLiteral("Connection error"));
    QCOMPARE(contents(kept.first().path), bytes);
    QCOMPARE(QFileInfo(kept.first().path).fileName(), QStringLiteral("report.bin"));
    // Nothing in the folder is open to anyone else.
    QCOMPARE(modeOf(folder), mode_t(0700));
    // Hidden entries are included because the metadata file's name begins with a dot and must be
    // just as private.
    QDirIterator all(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    int files = 0;
    while (all.hasNext()) {
        const QString path = all.next();
        const QFileInfo info(path);
        QCOMPARE(modeOf(path), info.isDir() ? mode_t(0700) : mode_t(0600));
        files += info.isFile();
    }
    // The upload itself and its .unsent.json.
    QCOMPARE(files, 2);
}

// Each row pairs the name an upload was given with the file name used inside its entry's folder.
void tst_UnsentUploads::namesStayInsideTheirEntry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("onDisk");
    QTest::newRow("plain") << "a b é.png"
                           << "a b é.png";
    // Slashes turn into underscores, giving ".._.._x.png", and the leading dot then gets an
    // underscore in front.
    QTest::newRow("path") << "../../x.png"
                          << "_.._.._x.png";
    // The entry's own metadata uses this name, so an upload stored under it would collide with the
    // metadata.
    QTest::newRow("hidden") << ".unsent.json"
                            << "_.unsent.json";
    // Without a substitute the path would be that of the entry's folder.
    QTest::newRow("empty") << ""
                           << "_";
    // A replacement being written carries the suffix .part, so a finished upload must not look
    // like one.
    QTest::newRow("unfinished write") << "x.part"
                                      << "_x.part";
    // 305 characters are more than the 255 bytes common file systems allow for a name; the stem is
    // replaced and the extension stays.
    QTest::newRow("too long") << QString(300, u'n') + ".jpeg"
                              << "upload.jpeg";
}

void tst_UnsentUploads::namesStayInsideTheirEntry() {
    QFETCH(QString, name);
    QFETCH(QString, onDisk);
    UnsentStore store(folder);
    const std::optional<QString> id = store.add("data", name);
    QVERIFY(id);
    const std::optional<UnsentUpload> kept = store.find(*id);
    QVERIFY(kept);
    // The original name is what the store reports, and so what a retry can send, however the file
    // is called on disk.
    QCOMPARE(kept->fileName, name);
    QCOMPARE(QFileInfo(kept->path).fileName(), onDisk);
    // The id doubles as the name of the entry's folder, and the file lies directly in it.
    QCOMPARE(QFileInfo(kept->path).absolutePath(), QDir(folder).filePath(*id));
    QCOMPARE(store.read(*id), std::optional<QByteArray>("data"));
    // Exactly one visible entry means that no part of the name led to a file outside the entry.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{*id});
}

void tst_UnsentUploads::linksLeadNowhere_data() {
    QTest::addColumn<QString>("linked");
    QTest::newRow("the file") << "file";
    QTest::newRow("the details") << "details";
    QTest::newRow("the file, without details") << "file alone";
    QTest::newRow("the entry") << "entry";
}

// Symbolic links put into the store's folder lead the store to nothing outside it: it neither
// lists nor reads (and so never sends) what they point at.
void tst_UnsentUploads::linksLeadNowhere() {
    QFETCH(QString, linked);
    QTemporaryDir outside;
    QFile secret(outside.filePath("secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("SECRET") == 6);
    secret.close();
    QFile details(outside.filePath("details.json"));
    QVERIFY(details.open(QIODevice::WriteOnly));
    details.write(R"({"name": "forged", "file": "a.png"})");
    details.close();

    UnsentStore store(folder);
    std::optional<QString> id = store.add("inside", QStringLiteral("a.png"));
    QVERIFY(id);
    const QString entry = QDir(folder).filePath(*id);
    const auto link = [](const QString& target, const QString& at) {
        QFile::remove(at);
        return QFile::link(target, at);
    };
    if (linked == "file") {
        QVERIFY(link(secret.fileName(), entry + "/a.png"));
    } else if (linked == "details") {
        QVERIFY(link(details.fileName(), entry + "/.unsent.json"));
    } else if (linked == "file alone") {
        QVERIFY(QFile::remove(entry + "/.unsent.json"));
        QVERIFY(link(secret.fileName(), entry + "/a.png"));
    } else {
        // A whole entry elsewhere, its file the secret.
        QVERIFY(QDir(entry).rename("a.png", "kept.png"));
        QVERIFY(QDir().rename(entry, outside.filePath("entry")));
        QVERIFY(link(secret.fileName(), outside.filePath("entry/a.png")));
        QVERIFY(link(outside.filePath("entry"), entry));
    }

    for (const UnsentUpload& upload : store.list()) {
        QVERIFY(upload.fileName != "forged");
        QCOMPARE(store.read(upload.id), std::optional<QByteArray>("inside"));
    }
    const std::optional<QByteArray> read = store.read(*id);
    QVERIFY(read != std::optional<QByteArray>("SECRET"));
    QCOMPARE(read.has_value(), linked == "details");
}

void tst_UnsentUploads::crashLeftoversAreSweptOrSurvive() {
    UnsentStore store(folder);
    const std::optional<QString> whole = store.add("whole", QStringLiteral("whole.png"));
    const std::optional<QString> noDetails = store.add("kept", QStringLiteral("kept.png"));
    QVERIFY(whole && noDetails);
    // Cut off while a new upload, a replacement and a removal were under way.
    QVERIFY(QDir(folder).mkpath(".new-20240101-000000000-000001-0"));
    // A staging folder whose upload was only partly written.
    QFile half(folder + "/.new-20240101-000000000-000001-0/half.png");
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("half");
    half.close();
    // Looked up while the metadata still exists; the path is needed for the leftover made next.
    const QString keptFile = store.find(*noDetails)->path;
    QVERIFY(QFile::copy(keptFile, keptFile + ".part"));
    // Renaming to a .gone- name is the first step of a removal, so "whole" counts as removed
    // although its files are still there.
    QVERIFY(QDir(folder).rename(*whole, ".gone-" + *whole));
    // A lost metadata file: the upload itself still counts, under its file's name.
    QVERIFY(QFile::remove(QDir(folder).filePath(*noDetails + "/.unsent.json")));

    // Even before the sweep the leftovers are not listed, so a crash can't bring back a removed
    // upload or offer half of one.
    QCOMPARE(names(store.list()), QStringList{"kept.png"});
    store.sweep();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{*noDetails});
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The .part copy is gone, and the sweep has not written new metadata for the entry.
    QCOMPARE(QDir(folder + u'/' + *noDetails).entryList(QDir::Files | QDir::Hidden),
             QStringList{"kept.png"});
    QCOMPARE(store.read(*noDetails), std::optional<QByteArray>("kept"));
}

// Keeping an upload is a help for later, not a condition for sending it: with a full disk the
// upload still has to arrive, and the trouble shows only in the log.
void tst_UnsentUploads::noRoomToKeepItStillUploads() {
    // Mounted over the queue's own folder and declared first, so it stays in place until the
    // upload is through. Where mounting isn't possible the test is skipped.
    PrivateMount disk(folder, 64 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    QVERIFY(disk.fill());
    LogCapture log;
    queue.enqueue({QByteArray(16384, 'a'), "a.txt"});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"a.txt"});
    QCOMPARE(f.notifications(), QStringList{"quonk complete! / http://q.test/a"});
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().text.startsWith("Couldn't keep a.txt for a later retry: "),
             qPrintable(log.lines.first().text));
    // Nothing half-written is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"filler"});
}

void tst_UnsentUploads::preparedPictureIsWhatIsKept() {
    // Prepared on the way (a picture re-encoded, say): what is kept is what was sent.
    Job picture{"png bytes", "shot.png", [](Job job) {
                    job.data = "jpeg bytes";
                    job.fileName = QStringLiteral("shot.jpg");
                    return job;
                }};
    // A 502 is tried three times in all before the upload counts as failed, each time with the
    // prepared name and bytes.
    f.upload = [](const ScriptedServer::Request&) { return ScriptedServer::reply(502); };
    queue.enqueue(picture);
    QVERIFY(f.waitUntilIdle());

    QCOMPARE(f.uploadedNames(), QStringList({"shot.jpg", "shot.jpg", "shot.jpg"}));
    const QList<UnsentUpload> kept = queue.unsent();
    QCOMPARE(names(kept), QStringList{"shot.jpg"});
    QCOMPARE(contents(kept.first().path), QByteArray("jpeg bytes"));
    // The blank line ends the part's headers and the line break precedes the boundary, so the part
    // holds exactly these bytes.
    QVERIFY(f.uploadedBodies().first().contains("\r\n\r\njpeg bytes\r\n"));
    // The bytes it replaced are gone.
    QCOMPARE(QDir(kept.first().folder).entryList(QDir::Files), QStringList{"shot.jpg"});
}

void tst_UnsentUploads::retryKeepsTheNameAndSendsOnce() {
    keepOne(QStringLiteral("first.txt"), "one");
    keepOne(QStringLiteral("second.txt"), "two");
    // Created after the two failures, so only signals sent from here on are counted.
    QSignalSpy changes(&queue, &UploadManager::unsentChanged);

    // Logged out, a retry only asks for the login.
    awaitTask(Session::shared().logOut());
    queue.retryUnsent();
    QCOMPARE(f.prompter.calls, QStringList{"account tab"});
    QCOMPARE(queue.unsent().size(), 2);
    f.logIn();

    // A second "Retry All" while the first is under way queues nothing more.
    f.upload = [](const ScriptedServer::Request& request) {
        // Answers by file name, which stands in the request body, so each upload gets a link of
        // its own.
        return ScriptedServer::reply(200, request.body.contains("first.txt")
                                              ? QByteArray("0,http://q.test/1,1,10")
                                              : QByteArray("0,http://q.test/2,2,20"));
    };
    queue.retryUnsent();
    // A retry takes its uploads off the list at once, before the server has answered. That is why
    // the next two calls find nothing to queue.
    QVERIFY(queue.unsent().isEmpty());
    queue.retryUnsent();
    // value(0) of the empty list is a default-made upload; retrying an id that isn't kept must do
    // nothing.
    queue.retry(queue.unsent().value(0).id);
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList({"first.txt", "second.txt"}));
    // The second link is the one left in the clipboard, since the uploads finish in their kept
    // order.
    QCOMPARE(f.clipboard.text(), QStringLiteral("http://q.test/2"));
    QVERIFY(queue.unsent().isEmpty());
    // isEmpty() overlooks hidden entries, so folders renamed for removal may still be there; the
    // wait below counts those as well.
    QVERIFY(QDir(folder).isEmpty());
    // Their files go too, once the link is out.
    QTRY_VERIFY(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!changes.isEmpty());

    // Sent means gone: nothing is left to be sent again.
    queue.retryUnsent();
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames().size(), 2);
}

void tst_UnsentUploads::menuRetriesShowsAndDiscards() {
    UnsentMenu* menu = StatusMenu::shared().unsentMenu();
    // With the recording opener "Show in Folder" is only noted and no file manager starts.
    menu->setUp(&f.opener);
    QVERIFY(StatusMenu::shared().menu()->actions().contains(menu->menuAction()));

    keepOne(QStringLiteral("a.png"), "a");
    keepOne(QStringLiteral("b.png"), "b");
    keepOne(QStringLiteral("c.png"), "c");
    QVERIFY(menu->menuAction()->isVisible());
    QCOMPARE(menu->title(), QStringLiteral("Unsent Uploads (3)"));
    QCOMPARE(menu->actions().first(), menu->retryAllItem());
    QCOMPARE(menu->items().size(), 3);
    QMenu* first = menu->items().first();
    QCOMPARE(first->title(), QStringLiteral("a.png"));
    QStringList entries;
    // Separators become "-", so one comparison covers labels, order and grouping.
    for (const QAction* action : first->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries, QStringList({"Connection error", "Retry", "Show in Folder", "-", "Discard"}));

    // Copied before the menu changes anything, so its folder can still be compared after the
    // click.
    const UnsentUpload a = queue.unsent().first();
    itemNamed(first, "Show in Folder")->trigger();
    QCOMPARE(f.opener.opened, QList<QUrl>{QUrl::fromLocalFile(a.folder)});

    // The second entry is b.png. Discarding sends no request, as the upload names checked further
    // down show.
    itemNamed(menu->items().at(1), "Discard")->trigger();
    QCOMPARE(names(queue.unsent()), QStringList({"a.png", "c.png"}));
    QCOMPARE(menu->title(), QStringLiteral("Unsent Uploads (2)"));

    itemNamed(menu->items().first(), "Retry")->trigger();
    // The count drops as soon as the retry is queued, not when it succeeds.
    QCOMPARE(menu->title(), QStringLiteral("Unsent Uploads (1)"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"a.png"});

    menu->retryAllItem()->trigger();
    QVERIFY(f.waitUntilIdle());
    // The names add up over both retries: a.png from its own entry, then c.png from "Retry All".
    QCOMPARE(f.uploadedNames(), QStringList({"a.png", "c.png"}));
    QVERIFY(!menu->menuAction()->isVisible());
    QCOMPARE(menu->title(), QStringLiteral("Unsent Uploads (0)"));
}

void tst_UnsentUploads::offerOnceAtStartAndAfterASuccess() {
    QCOMPARE(UnsentReminder::text(1), QStringLiteral("1 upload wasn't sent."));
    QCOMPARE(UnsentReminder::text(3), QStringLiteral("3 uploads weren't sent."));
    // Made before the failures. The later offer comes without a call from this test, so the
    // reminder has to live until the end.
    UnsentReminder reminder(queue);
    keepOne(QStringLiteral("a.txt"), "a");
    keepOne(QStringLiteral("b.txt"), "b");

    // Logged out at start: no offer.
    awaitTask(Session::shared().logOut());
    reminder.offerAtStart();
    // Gives an offer that arrives late the time to show up; checking at once would prove nothing.
    QTest::qWait(20);
    QVERIFY(f.sink.shown.isEmpty());
    f.logIn();
    reminder.offerAtStart();
    QTRY_COMPARE(f.notifications(), QStringList{"Unsent Uploads / 2 uploads weren't sent."});
    QCOMPARE(f.sink.shown.first().buttonLabel, QStringLiteral("Retry All"));

    // A success right after the offer at start does not ask again.
    queue.enqueue({"c", "c.txt"});
    QVERIFY(f.waitUntilIdle());
    QTest::qWait(20);
    // The offer and the completion of c.txt, but no second offer.
    QCOMPARE(f.sink.shown.size(), 2);

    // Something new kept, then a success: offered once more, and the click retries.
    keepOne(QStringLiteral("d.txt"), "d");
    queue.enqueue({"e", "e.txt"});
    QVERIFY(f.waitUntilIdle());
    queue.enqueue({"f", "f.txt"});
    QVERIFY(f.waitUntilIdle());
    // keepOne() cleared the list, so it now holds the completion of e.txt, the offer, and the
    // completion of f.txt. A fourth entry would mean that f.txt had asked again.
    QTRY_COMPARE(f.sink.shown.size(), 3);
    // a.txt, b.txt and d.txt: the offer counts everything kept, not just what is new.
    QCOMPARE(f.notifications().at(1), QStringLiteral("Unsent Uploads / 3 uploads weren't sent."));
    f.sink.invoke(f.sink.shown.at(1).id, NotificationSink::button);
    QVERIFY(f.waitUntilIdle());
    // The retried uploads follow e.txt and f.txt, in the order in which they were kept.
    QCOMPARE(f.uploadedNames(), QStringList({"e.txt", "f.txt", "a.txt", "b.txt", "d.txt"}));
    QVERIFY(queue.unsent().isEmpty());
    // A second press on the same notification does nothing.
    f.sink.invoke(f.sink.shown.at(1).id, NotificationSink::button);
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames().size(), 5);
}

QTEST_MAIN(tst_UnsentUploads)
#include "tst_UnsentUploads.moc"
