// Uploads to custom uploaders are kept on this computer, five at most, with
// thumbnails, listed in the tray among the service's, and deleted from there
// through the host's deletion link.
#include "UploadFixture.h"

#include "LogCapture.h"
#include "QuonkKit/HistoryItem.h"
#include "QuonkKit/UploaderStore.h"
#include "quonk/menubar/StatusMenu.h"
#include "quonk/upload/LocalRecentUploads.h"
#include "quonk/upload/UploadManager.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray pngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

void importUploader(const QByteArray& file, CustomUploader::Kind kind) {
    UploaderStore store;
    QString error;
    QVERIFY(store.add(file, std::get<CustomUploader>(CustomUploader::parse(file)), &error));
    store.setCurrent(kind, std::get<CustomUploader>(CustomUploader::parse(file)).name);
}

QAction* itemNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList recentTitles() {
    QStringList titles;
    for (const QAction* item : StatusMenu::shared().recentItems())
        titles << item->text();
    return titles;
}

QFileDevice::Permissions permissionsOf(const QString& path) {
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace

class tst_LocalRecentUploads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keepsTheFiveNewestAcrossARestart();
    void listedAmongTheServiceUploadsByTime();
    void deleteCallsTheDeletionLink_data();
    void deleteCallsTheDeletionLink();

private:
    // Uploads `text` to the paste host and waits until it is kept.
    void paste(const QString& text);

    UploadFixture f;
    UploadManager& queue = UploadManager::shared();
    std::unique_ptr<LocalRecentUploads> recent;
    std::function<QByteArray(const ScriptedServer::Request&)> answer;
    ScriptedServer host{[this](const ScriptedServer::Request& request) { return answer(request); }};
};

void tst_LocalRecentUploads::init() {
    QVERIFY(f.waitUntilIdle());
    QDir(queue.unsentFolder()).removeRecursively();
    QDir(UploaderStore::defaultFolder()).removeRecursively();
    QDir(LocalUploadStore::defaultFolder()).removeRecursively();
    f.reset();
    host.requests.clear();
    StatusMenu::shared().showHistory({});
    recent = std::make_unique<LocalRecentUploads>(queue);
    StatusMenu::shared().observe(*recent);
}

void tst_LocalRecentUploads::cleanup() {
    recent.reset();
}

void tst_LocalRecentUploads::paste(const QString& text) {
    QSignalSpy changed(recent.get(), &LocalRecentUploads::changed);
    queue.uploadText(text);
    QVERIFY(f.waitUntilIdle());
    QVERIFY(changed.size() == 1 || changed.wait(5000));
}

void tst_LocalRecentUploads::keepsTheFiveNewestAcrossARestart() {
    importUploader("{\"Name\":\"Pictures\",\"DestinationType\":\"ImageUploader\","
                   "\"RequestURL\":\"" +
                       host.url().toUtf8() +
                       "/up\",\"Body\":\"Binary\",\"URL\":\"{json:url}\","
                       "\"ThumbnailURL\":\"{json:thumb}\"}",
                   CustomUploader::Kind::Image);
    const QByteArray hostThumbnail = pngOf({40, 30}, Qt::red);
    int count = 0;
    answer = [&](const ScriptedServer::Request& request) {
        if (request.target == "/t.png")
            return ScriptedServer::reply(200, hostThumbnail, "Content-Type: image/png\r\n");
        ++count;
        // The host gives a thumbnail of its own for the second upload only.
        const QByteArray thumb =
            count == 2 ? ",\"thumb\":\"" + host.url().toUtf8() + "/t.png\"" : "";
        return ScriptedServer::reply(200, "{\"url\":\"" + host.url().toUtf8() + "/i/" +
                                              QByteArray::number(count) + "\"" + thumb + "}");
    };
    for (int i = 0; i < 6; ++i) {
        QSignalSpy changed(recent.get(), &LocalRecentUploads::changed);
        queue.uploadImage(pngOf({300, 200}, Qt::blue), QStringLiteral("ss"));
        QVERIFY(f.waitUntilIdle());
        QVERIFY(changed.size() == 1 || changed.wait(5000));
    }

    const auto urls = [&](const QList<LocalUpload>& uploads) {
        QStringList out;
        for (const LocalUpload& upload : uploads)
            out << upload.url.mid(host.url().size());
        return out;
    };
    const QStringList newest{"/i/6", "/i/5", "/i/4", "/i/3", "/i/2"};
    QCOMPARE(urls(recent->list()), newest);
    QCOMPARE(StatusMenu::shared().recentItems().size(), 5);
    // Made from the picture sent, at most 96 pixels a side; the host's own
    // where it gave one.
    QCOMPARE(QImage(recent->list()[0].thumbnail).size(), QSize(96, 64));
    QCOMPARE(QImage(recent->list()[0].thumbnail).pixelColor(10, 10), QColor(Qt::blue));
    QCOMPARE(QImage(recent->list()[4].thumbnail).size(), QSize(40, 30));
    QCOMPARE(QImage(recent->list()[4].thumbnail).pixelColor(10, 10), QColor(Qt::red));

    // Private, and the thumbnail of the one that fell off is gone with it.
    const QString folder = LocalUploadStore::defaultFolder();
    QCOMPARE(permissionsOf(folder),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 6);
    for (const QString& file : files)
        QCOMPARE(permissionsOf(QDir(folder).filePath(file)),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A new run reads the same list.
    recent = std::make_unique<LocalRecentUploads>(queue);
    StatusMenu::shared().observe(*recent);
    QCOMPARE(urls(recent->list()), newest);
    QCOMPARE(QImage(recent->list()[4].thumbnail).size(), QSize(40, 30));
    QCOMPARE(StatusMenu::shared().recentItems().size(), 5);
}

void tst_LocalRecentUploads::listedAmongTheServiceUploadsByTime() {
    importUploader("{\"Name\":\"Paste\",\"DestinationType\":\"TextUploader\",\"RequestURL\":\"" +
                       host.url().toUtf8() +
                       "/paste\",\"Body\":\"FormURLEncoded\",\"Arguments\":{\"t\":\"{input}\"}}",
                   CustomUploader::Kind::Text);
    answer = [this](const ScriptedServer::Request&) {
        return ScriptedServer::reply(200, host.url().toUtf8() + "/p/1");
    };
    paste(QStringLiteral("a"));
    HistoryItem older{1,
                      QStringLiteral("2001-01-01 10:00:00"),
                      QStringLiteral("http://q.test/a"),
                      QStringLiteral("older.png"),
                      3,
                      std::nullopt};
    HistoryItem newer{2,
                      QStringLiteral("2200-01-01 10:00:00"),
                      QStringLiteral("http://q.test/b"),
                      QStringLiteral("newer.png"),
                      3,
                      std::nullopt};
    StatusMenu::shared().showHistory({newer, older});
    QCOMPARE(recentTitles(), (QStringList{"newer.png", "clipboard.txt", "older.png"}));
    // A text has no thumbnail and its submenu shows where it went.
    QMenu* submenu = StatusMenu::shared().recentItems()[1]->menu();
    QVERIFY(itemNamed(submenu, "To: Paste"));
    QVERIFY(!itemNamed(submenu, "Delete"));

    // A logout leaves the local ones.
    StatusMenu::shared().showHistory({});
    QCOMPARE(recentTitles(), QStringList{"clipboard.txt"});
}

void tst_LocalRecentUploads::deleteCallsTheDeletionLink_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("notification");
    QTest::addColumn<bool>("gone");
    const QByteArray token = "del-tok-77410abc";
    QTest::newRow("deleted") << ScriptedServer::reply(200, "File deleted") << "Deleted / Paste "
                             << true;
    QTest::newRow("followed redirection")
        << ScriptedServer::reply(302, "", "Location: /done\r\n") << "Deleted / Paste " << true;
    QTest::newRow("refused")
        << ScriptedServer::reply(403, "Token " + token + " is not valid for k-auth-31337")
        << "An error occurred / Paste couldn't delete clipboard.txt: The host replied with HTTP "
           "status 403: Token … is not valid for …"
        << false;
    QTest::newRow("error page")
        << ScriptedServer::reply(
               500, "<!DOCTYPE html><html><head><title>x</title></head><body><h1>Server\n  "
                    "error</h1></body></html>")
        << "An error occurred / Paste couldn't delete clipboard.txt: The host replied with HTTP "
           "status 500: Server error"
        << false;
}

void tst_LocalRecentUploads::deleteCallsTheDeletionLink() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, notification);
    QFETCH(bool, gone);
    importUploader("{\"Name\":\"Paste\",\"DestinationType\":\"TextUploader\",\"RequestURL\":\"" +
                       host.url().toUtf8() +
                       "/paste\",\"Headers\":{\"Authorization\":\"k-auth-31337\"},\"Body\":"
                       "\"FormURLEncoded\",\"Arguments\":{\"t\":\"{input}\"},"
                       "\"URL\":\"{json:url}\",\"DeletionURL\":\"{json:del}\"}",
                   CustomUploader::Kind::Text);
    answer = [&](const ScriptedServer::Request& request) {
        if (request.target == "/paste")
            return ScriptedServer::reply(200, "{\"url\":\"" + host.url().toUtf8() +
                                                  "/p/1\",\"del\":\"" + host.url().toUtf8() +
                                                  "/del/del-tok-77410abc?key=k-55\"}");
        if (request.target == "/done")
            return ScriptedServer::reply(200, "Gone");
        return reply;
    };
    paste(QStringLiteral("a"));
    QCOMPARE(recent->list().size(), 1);
    f.sink.shown.clear();
    LogCapture log;

    QMenu* submenu = StatusMenu::shared().recentItems().value(0)->menu();
    QVERIFY(submenu);
    QAction* remove = itemNamed(submenu, "Delete");
    QVERIFY(remove);
    remove->trigger();
    QTRY_COMPARE(f.sink.shown.size(), 1);

    QCOMPARE(host.requests[1].method, "GET");
    QCOMPARE(host.requests[1].target, "/del/del-tok-77410abc?key=k-55");
    QVERIFY(f.notifications()[0].startsWith(notification));
    if (gone)
        QCOMPARE(f.notifications()[0], "Deleted / Paste deleted clipboard.txt.");
    QCOMPARE(recent->list().size(), gone ? 0 : 1);
    QCOMPARE(StatusMenu::shared().recentItems().size(), gone ? 0 : 1);
    QVERIFY(f.opener.opened.isEmpty());
    for (const auto& line : log.lines)
        QVERIFY2(!line.text.contains("77410abc") && !line.text.contains("/del/") &&
                     !line.text.contains("31337"),
                 qPrintable(line.text));
}

QTEST_MAIN(tst_LocalRecentUploads)
#include "tst_LocalRecentUploads.moc"
