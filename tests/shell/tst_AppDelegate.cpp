// Start-up in its order with in-memory seams: the Account tab for a new user,
// the history and a login re-check for a known one, and files opened with quonk.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "ScriptedAlertPresenter.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/shell/AppDelegate.h"
#include "quonk/upload/UploadManager.h"

#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

// Each test builds an AppDelegate over the fixture's in-memory parts, runs its start-up and checks
// the prompts and requests that follow. The tests share one fixture and the global session and
// preferences, and there is no init(), so their order matters: the first needs a state without a
// login, and the later ones reset and store what they need.
class tst_AppDelegate : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchShowsTheAccountTab();
    void knownUserGetsHistoryAndReCheck();
    void openedFilesAreUploaded();

private:
    AppDelegate* make();
    AppDelegate* launch(AppDelegate* delegate);
    int requestsTo(const char* operation) const;

    UploadFixture f;
    ScriptedAlertPresenter alerts;
};

// The seams are matched by position, and the null ones are not supplied. The test object is the
// parent, so delegates of earlier tests stay alive while later ones run.
AppDelegate* tst_AppDelegate::make() {
    return new AppDelegate({&f.store, &f.sink, &f.sound, &f.clipboard, &alerts, nullptr, nullptr,
                            nullptr, nullptr, &f.opener, &f.prompter},
                           this);
}

// The two steps must run in this order, and the second is awaited so that callers see a finished
// start-up.
AppDelegate* tst_AppDelegate::launch(AppDelegate* delegate) {
    delegate->willFinishLaunching();
    awaitTask(delegate->didFinishLaunching());
    return delegate;
}

// Matches the end of the target, so the server's address does not matter but a query string would
// prevent a match.
int tst_AppDelegate::requestsTo(const char* operation) const {
    return int(std::count_if(f.server->requests.cbegin(), f.server->requests.cend(),
                             [&](const auto& r) { return r.target.endsWith(operation); }));
}

void tst_AppDelegate::firstLaunchShowsTheAccountTab() {
    launch(make());
    QVERIFY(StatusMenu::shared().trayIcon());
    // The defaults are in place.
    QVERIFY(Prefs::boolValue(Prefs::Key::copyLink));
    QCOMPARE(Prefs::integer(Prefs::Key::quality), 1);
    QCOMPARE(f.prompter.calls, QStringList{"account tab"});
    // Leaves 50 ms for a request that should not be sent without a login.
    QTest::qWait(50);
    QVERIFY(f.server->requests.isEmpty());
}

void tst_AppDelegate::knownUserGetsHistoryAndReCheck() {
    f.reset();
    // A known user is a key in the store plus an email in the preferences; both must be there
    // before launch() reads them.
    QVERIFY(awaitTask(Keychain::saveAPIKey(&f.store, QStringLiteral("key-1"))));
    Prefs::set(Prefs::Key::email, QStringLiteral("ann@example.com"));
    launch(make());
    QVERIFY(Session::shared().isLoggedIn());
    // Polled, since requests may arrive after launch() has returned.
    QTRY_COMPARE(requestsTo("/api/hist"), 1);
    QTRY_COMPARE(requestsTo("/api/auth"), 1);
    QVERIFY(f.prompter.calls.isEmpty());
}

void tst_AppDelegate::openedFilesAreUploaded() {
    f.reset();
    // The shared session may still be logged in from the previous test, and the files would then
    // not have to wait.
    awaitTask(Session::shared().logOut());
    QVERIFY(awaitTask(Keychain::saveAPIKey(&f.store, QStringLiteral("key-1"))));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a");
    file.close();
    // Before start-up has read the stored login the files wait for it.
    AppDelegate* delegate = make();
    // Only file locations count; the rest is ignored.
    delegate->open({QUrl::fromLocalFile(file.fileName()), QUrl("https://q.test/b.png")});
    QTest::qWait(50);
    QVERIFY(f.uploadedNames().isEmpty());
    // It has to be the same delegate, as that one holds the waiting files.
    launch(delegate);
    QTRY_COMPARE(f.uploadedNames().size(), 1);
    QVERIFY(f.waitUntilIdle());
    // Checked again once idle, so a late upload of b.png would be noticed.
    QCOMPARE(f.uploadedNames(), QStringList{"a.txt"});
}

QTEST_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
