// Captures, files and text go to the custom uploader current for their kind,
// through the same queue, unsent folder and notifications as quonk's service.
#include "UploadFixture.h"

#include "Http.h"
#include "LogCapture.h"
#include "QuonkKit/UploaderStore.h"
#include "ScriptedAlertPresenter.h"
#include "ServerProcess.h"
#include "quonk/upload/UploadManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE"
                                              "QVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// An image host and a paste host, both on `host`.
void importUploaders(const QString& host) {
    UploaderStore store;
    const QList<QByteArray> files{
        "{\"Name\":\"Pictures\",\"DestinationType\":\"ImageUploader\",\"RequestURL\":\"" +
            host.toUtf8() +
            "/img\",\"Headers\":{\"Authorization\":\"k-tok-9931\"},\"Body\":"
            "\"MultipartFormData\",\"FileFormName\":\"file\",\"URL\":\"{json:url}\"}",
        "{\"Name\":\"Paste\",\"DestinationType\":\"TextUploader\",\"RequestURL\":\"" +
            host.toUtf8() +
            "/paste\",\"Body\":\"FormURLEncoded\",\"Arguments\":{\"content\":\"{input}\"}}",
    };
    for (const QByteArray& file : files) {
        const auto parsed = CustomUploader::parse(file);
        QString error;
        QVERIFY(store.add(file, std::get<CustomUploader>(parsed), &error));
    }
    store.setCurrent(CustomUploader::Kind::Image, QStringLiteral("Pictures"));
    store.setCurrent(CustomUploader::Kind::Text, QStringLiteral("Paste"));
}

} // namespace

class tst_CustomDestinations : public QObject {
    Q_OBJECT
private slots:
    void init();
    void eachKindGoesToItsDestination();
    void failureIsKeptAndQuotedWithoutTheKey();
    void linksAreShortenedWhenAShortenerIsChosen();
    void questionsAreAskedOnceBeforeTheUpload();
    void quonkServersOwnFileTakesEveryKind();

private:
    UploadFixture f;
    UploadManager& queue = UploadManager::shared();
    std::function<QByteArray(const ScriptedServer::Request&)> answer;
    ScriptedServer host{[this](const ScriptedServer::Request& request) { return answer(request); }};
};

void tst_CustomDestinations::init() {
    QVERIFY(f.waitUntilIdle());
    QDir(queue.unsentFolder()).removeRecursively();
    QDir(UploaderStore::defaultFolder()).removeRecursively();
    f.reset();
    host.requests.clear();
    importUploaders(host.url());
}

void tst_CustomDestinations::eachKindGoesToItsDestination() {
    answer = [this](const ScriptedServer::Request& request) {
        return request.target == "/img"
                   ? ScriptedServer::reply(200, "{\"url\":\"" + host.url().toUtf8() + "/i/1.png\"}")
                   : ScriptedServer::reply(200, host.url().toUtf8() + "/p/2\n");
    };
    // No login: custom destinations need none.
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    queue.uploadText(QStringLiteral("hello & bye"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(host.requests.size(), 2);
    QCOMPARE(host.requests[0].header("Authorization"), "k-tok-9931");
    QVERIFY(host.requests[0].body.contains("Content-Type: image/png\r\n\r\n" + png));
    QCOMPARE(host.requests[1].body, "content=hello%20%26%20bye");
    QCOMPARE(f.clipboard.text(), host.url() + "/p/2");
    QVERIFY(queue.unsent().isEmpty());

    // Files have no custom destination: they need quonk's login, as before.
    QTemporaryDir files;
    QFile file(files.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
    file.close();
    queue.uploadFiles({file.fileName()});
    QCOMPARE(f.prompter.calls, QStringList{"account tab"});
    f.logIn();
    queue.uploadFiles({file.fileName()});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.uploadedNames(), QStringList{"a.txt"});
    QCOMPARE(host.requests.size(), 2);
}

void tst_CustomDestinations::failureIsKeptAndQuotedWithoutTheKey() {
    answer = [](const ScriptedServer::Request&) {
        return ScriptedServer::reply(403, "Token k-tok-9931 is not valid");
    };
    LogCapture log;
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(f.notifications().last(),
             "An error occurred / Pictures: The host replied with HTTP status 403: Token … is not "
             "valid");
    QCOMPARE(queue.unsent().size(), 1);
    for (const auto& line : log.lines)
        QVERIFY2(!line.text.contains("k-tok-9931"), qPrintable(line.text));
    for (const QString& shown : f.notifications())
        QVERIFY(!shown.contains("k-tok-9931"));
}

void tst_CustomDestinations::linksAreShortenedWhenAShortenerIsChosen() {
    UploaderStore store;
    const QByteArray file = "{\"Name\":\"Short\",\"DestinationType\":\"URLShortener\","
                            "\"RequestMethod\":\"GET\",\"RequestURL\":\"" +
                            host.url().toUtf8() +
                            "/s\",\"Parameters\":{\"url\":\"{input}\"},\"URL\":\"{json:short}\"}";
    QString error;
    QVERIFY(store.add(file, std::get<CustomUploader>(CustomUploader::parse(file)), &error));
    answer = [this](const ScriptedServer::Request& request) {
        if (request.target.startsWith("/s?url="))
            return ScriptedServer::reply(200, "{\"short\":\"" + host.url().toUtf8() + "/x\"}");
        return ScriptedServer::reply(200, "{\"url\":\"" + host.url().toUtf8() + "/i/long.png\"}");
    };
    // Off by default: the link is the host's own.
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.clipboard.text(), host.url() + "/i/long.png");

    store.setCurrent(CustomUploader::Kind::Url, QStringLiteral("Short"));
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(host.requests.last().target,
             "/s?url=" + QUrl::toPercentEncoding(host.url() + "/i/long.png"));
    QCOMPARE(f.clipboard.text(), host.url() + "/x");

    // A shortener that fails leaves the link as it was.
    answer = [this](const ScriptedServer::Request& request) {
        return request.target.startsWith("/s?")
                   ? ScriptedServer::reply(503, "busy")
                   : ScriptedServer::reply(200,
                                           "{\"url\":\"" + host.url().toUtf8() + "/i/2.png\"}");
    };
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(f.clipboard.text(), host.url() + "/i/2.png");
}

void tst_CustomDestinations::questionsAreAskedOnceBeforeTheUpload() {
    UploaderStore store;
    const QByteArray file = "{\"Name\":\"Asking\",\"DestinationType\":\"TextUploader\","
                            "\"RequestURL\":\"" +
                            host.url().toUtf8() +
                            "/{select:eu|us}\",\"Body\":\"FormURLEncoded\",\"Arguments\":{"
                            "\"t\":\"{input}\",\"p\":\"{prompt:Password}\"}}";
    QString error;
    QVERIFY(store.add(file, std::get<CustomUploader>(CustomUploader::parse(file)), &error));
    store.setCurrent(CustomUploader::Kind::Text, QStringLiteral("Asking"));
    ScriptedAlertPresenter alerts;
    queue.setUp({&f.prompter, &alerts});
    answer = [this](const ScriptedServer::Request&) {
        return ScriptedServer::reply(200, host.url().toUtf8() + "/t/1");
    };
    alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 1, {}},
                      AlertAnswer{AlertAnswer::firstButton, "pw-7710"}};
    queue.uploadText(QStringLiteral("hi"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(alerts.shown.size(), 2);
    QCOMPARE(alerts.shown[0].buttons, (QStringList{"eu", "us", "Cancel"}));
    QCOMPARE(alerts.shown[1].message, "Password");
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(host.requests[0].target, "/us");
    QCOMPARE(host.requests[0].body, "p=pw-7710&t=hi");
    QCOMPARE(f.clipboard.text(), host.url() + "/t/1");

    // Cancelled: nothing is sent and nothing kept.
    alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 2, {}}};
    queue.uploadText(QStringLiteral("hi"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(f.notifications().last(), "quonk / Upload cancelled!");
    QVERIFY(queue.unsent().isEmpty());
    queue.setUp({&f.prompter});
}

// The file quonk-server writes for a device, current for every kind: a capture, a file and
// text each land in the account behind the link on the clipboard.
void tst_CustomDestinations::quonkServersOwnFileTakesEveryKind() {
    ServerProcess server;
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString email = QStringLiteral("tray@example.com");
    QVERIFY(!server.addUser(email, QStringLiteral("password1")).isEmpty());
    QVERIFY(server.admin({"--public-url", server.url(), "user", "uploader", email, "tray"}));
    const QByteArray file = server.adminOutput().toUtf8();
    const auto parsed = CustomUploader::parse(file);
    QVERIFY(std::holds_alternative<CustomUploader>(parsed));
    const CustomUploader uploader = std::get<CustomUploader>(parsed);
    UploaderStore store;
    QString error;
    QVERIFY(store.add(file, uploader, &error));
    for (const CustomUploader::Kind kind : uploader.kinds)
        store.setCurrent(kind, uploader.name);

    QTemporaryDir files;
    QFile notes(files.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("from the tray") == 13);
    notes.close();
    Http http(server.url());
    const auto uploaded = [&] {
        const QString link = f.clipboard.text().value_or(QString());
        return link.startsWith(server.url() + "/") ? http.get(QUrl(link).path()).body
                                                   : link.toUtf8();
    };
    queue.uploadImage(png, QStringLiteral("ss"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(uploaded(), png);
    queue.uploadFiles({notes.fileName()});
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(uploaded(), QByteArray("from the tray"));
    queue.uploadText(QStringLiteral("clipboard text"));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(uploaded(), QByteArray("clipboard text"));
    QVERIFY(queue.unsent().isEmpty());
    // Not one of them asked for quonk's own login.
    QVERIFY(f.prompter.calls.isEmpty());
    const QByteArray history = http.post("/api/hist", {{"k", server.apiKey(email)}}).body;
    QCOMPARE(history.count('\n'), 4);
    const QByteArray token = uploader.arguments.first().second.toUtf8();
    for (const QString& shown : f.notifications())
        QVERIFY(!shown.contains(token));
    QVERIFY(!server.log().contains(token));
}

QTEST_MAIN(tst_CustomDestinations)
#include "tst_CustomDestinations.moc"
