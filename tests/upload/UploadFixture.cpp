/*
 * Connects the application's shared session, notifier, upload manager and status menu to recording
 * substitutes and a scripted server, so that upload tests run without a real website or desktop. A
 * test may script the upload reply, logs in, starts uploads, waits until they are idle and then
 * reads what the server and the substitutes recorded. As the shared objects keep pointers to the
 * fixture's members, it has to outlive their use.
 */
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "QuonkKit/AuthResult.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/upload/UploadCompletion.h"
#include "quonk/upload/UploadManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

UploadFixture::UploadFixture() {
    Prefs::registerDefaults();
    server = std::make_unique<ScriptedServer>(
        [this](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
            // The script is looked up at each request, so a test can set or change it at any time.
            // Without one, every upload succeeds with the same link.
            if (request.target.endsWith("/api/up"))
                return upload ? upload(request)
                              : ScriptedServer::reply(200, "0,http://q.test/a,1,10");
            return ScriptedServer::reply(200, "0\n");
        });
    // Where the success sound is looked up when it is not beside the program.
    const QString sounds =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quonk";
    QDir().mkpath(sounds);
    // QFile::copy doesn't overwrite, so a sound already there from an earlier fixture stays.
    QFile::copy(QStringLiteral(QUONK_SOURCE_DIR "/resources/success.wav"), sounds + "/success.wav");
    Session::shared().setUp(&store, &prompter, 0ms);
    awaitTask(Notifier::shared().setUp(&sink, &sound));
    UploadManager::shared().setUp({&prompter});
    completion = std::make_unique<UploadCompletion>(UploadManager::shared(), &clipboard);
    StatusMenu::shared().setUp(&clipboard);
    StatusMenu::shared().observe(UploadManager::shared());
    AppInfo::setLinkOpener(&opener);
    Prefs::set(Prefs::Key::apiURL, server->url());
}

UploadFixture::~UploadFixture() = default;

void UploadFixture::logIn() {
    awaitTask(Session::shared().store(AuthResult{0, QStringLiteral("key-1"), {}, 0},
                                      QStringLiteral("ann@example.com")));
}

bool UploadFixture::waitUntilIdle() {
    // Keeps the event loop running meanwhile, which the uploads need to progress. False means they
    // were still running after 20 seconds.
    return QTest::qWaitFor([] { return !UploadManager::shared().isRunning(); }, 20000);
}

QList<QByteArray> UploadFixture::uploadedBodies() const {
    QList<QByteArray> bodies;
    for (const auto& request : server->requests) {
        if (request.target.endsWith("/api/up"))
            bodies << request.body;
    }
    return bodies;
}

QStringList UploadFixture::uploadedNames() const {
    static const QRegularExpression name(QStringLiteral("filename=\"([^\"]*)\""));
    QStringList names;
    // Takes the first file name in each body, so filename="a.png" gives a.png. A body without one
    // adds an empty string, which keeps the names in step with the bodies.
    for (const QByteArray& body : uploadedBodies())
        names << name.match(QString::fromUtf8(body)).captured(1);
    return names;
}

int UploadFixture::historyRequests() const {
    return int(std::count_if(server->requests.cbegin(), server->requests.cend(),
                             [](const auto& r) { return r.target.endsWith("/api/hist"); }));
}

QStringList UploadFixture::notifications() const {
    QStringList lines;
    for (const auto& shown : sink.shown)
        lines << shown.title + QStringLiteral(" / ") + shown.body;
    return lines;
}

// Clears the records but keeps the login, the preferences and the state of the shared objects.
void UploadFixture::reset() {
    server->requests.clear();
    sink.shown.clear();
    sound.calls.clear();
    prompter.calls.clear();
    opener.opened.clear();
    // Assigned in place because the upload completion and the status menu hold this object's
    // address.
    clipboard = MemoryClipboard();
    upload = nullptr;
}
