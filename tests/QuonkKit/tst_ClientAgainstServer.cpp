#include "AwaitTask.h"
#include "QuonkKit/Checksum.h"
#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/Multipart.h"
#include "QuonkKit/QuonkClient.h"
#include "ServerProcess.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A real PNG rather than made-up bytes, since the round trip asks the server for a thumbnail of it
// and decodes the result.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

} // namespace

// The client against the real reference server on 127.0.0.1.
class ClientAgainstServerTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager nam;

    QuonkClient clientFor(const ServerProcess& server) {
        return QuonkClient(server.url(), "quonk-mac/test");
    }

    // Fetches without a key or the client, as a visitor with the link would. After 10 seconds it
    // gives up with an empty array, which fails the comparison with a non-empty upload; the
    // unique_ptr deletes the reply either way.
    QByteArray get(const QString& url) {
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
        return QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) ? reply->readAll()
                                                                           : QByteArray();
    }

private slots:
    void loginVerifyAndUploadRoundTrip() {
        ServerProcess server;
        QVERIFY2(server.isRunning(), qPrintable(server.log()));
        QVERIFY(!server.addUser("ann@example.com", "password1").isEmpty());
        const QuonkClient client = clientFor(server);

        QCOMPARE(awaitTask(client.login("ann@example.com", "wrong-password")).kind,
                 LoginReply::Kind::WrongPassword);
        const LoginReply reply = awaitTask(client.login("ann@example.com", "password1"));
        QCOMPARE(reply.kind, LoginReply::Kind::LoggedIn);
        const QString key = reply.account->apiKey;
        QVERIFY(key.size() >= 22);
        QCOMPARE(awaitTask(client.verify("ann@example.com", key))->apiKey, key);
        QCOMPARE(awaitTask(client.verify("ann@example.com", "not-a-key")), std::nullopt);

        const QByteArray first = pngBytes(300, 200);
        const QByteArray second("plain text, with a comma\n");
        QList<double> progress;
        // The comma in the file name is deliberate: the history below has to return the name
        // whole, not cut at the comma.
        const UploadResult a = awaitTask(
            client.upload(key, first, "first, shot.png", [&](double p) { progress << p; }));
        QVERIFY(a.succeeded());
        // Needs at least one progress call, and the last one has to report completion.
        QCOMPARE(progress.last(), 1.0);
        const UploadResult b = awaitTask(client.upload(key, second, "notes.txt"));
        QVERIFY(b.succeeded());
        // The usage is the account's running total, so the second reply counts both files.
        QCOMPARE(*b.usage, qint64(first.size() + second.size()));
        // This fetch is the one view the history reports for the first file below; a further fetch
        // before that call would change the expected count.
        QCOMPARE(get(*a.url), first);
        QCOMPARE(get(*b.url), second);

        const auto items = awaitTask(client.history(key));
        QCOMPARE(items.size(), 2);
        // The newest upload comes first: `b` was sent after `a` and is item 0.
        QCOMPARE(items[0].id, *b.id);
        QCOMPARE(items[0].fileName, QString("notes.txt"));
        QCOMPARE(items[1].fileName, QString("first, shot.png"));
        QCOMPARE(items[1].url, *a.url);
        QCOMPARE(items[1].views, 1);
        QCOMPARE(items[1].size, qint64(first.size()));

        const auto thumbnail = awaitTask(client.thumbnail(key, *a.id));
        QVERIFY(thumbnail);
        const QImage small = QImage::fromData(*thumbnail);
        QVERIFY(!small.isNull());
        // The bounds are those of the 300 by 200 original, so a thumbnail may shrink the image but
        // not enlarge it.
        QVERIFY(small.width() <= 300 && small.height() <= 200);
        // A text file has no thumbnail, which the client reports as an empty optional instead of
        // an exception.
        QCOMPARE(awaitTask(client.thumbnail(key, *b.id)), std::nullopt);

        // Deleting answers with the history that is left, so no second request is needed to see
        // that just `b` remains.
        const auto remaining = awaitTask(client.deleteUpload(key, *a.id));
        QCOMPARE(remaining.size(), 1);
        QCOMPARE(remaining[0].id, *b.id);
        // A refused key looks like an empty history here, while an upload reports it as status -1.
        QVERIFY(awaitTask(client.history("wrong-key")).isEmpty());
        QCOMPARE(awaitTask(client.upload("wrong-key", second, "x.txt")).status, -1);
    }

    void twoFactorLogin() {
        ServerProcess server;
        QVERIFY(!server.addUser("tfa@example.com", "password2").isEmpty());
        // The returned secret is what the code for the last login is computed from.
        const QString secret = server.enableTwoFactor("tfa@example.com", "password2");
        QVERIFY(!secret.isEmpty());
        const QuonkClient client = clientFor(server);
        QCOMPARE(awaitTask(client.login("tfa@example.com", "password2")).kind,
                 LoginReply::Kind::CodeNeeded);
        QCOMPARE(awaitTask(client.login("tfa@example.com", "password2", QString("000000"))).kind,
                 LoginReply::Kind::WrongCode);
        // The set-up spent the current step's code; the next step's is accepted too.
        const QString code =
            ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30);
        QCOMPARE(awaitTask(client.login("tfa@example.com", "password2", code)).kind,
                 LoginReply::Kind::LoggedIn);

        QVERIFY(!server.addUser("must@example.com", "password3").isEmpty());
        QVERIFY(server.admin({"user", "require-2fa", "must@example.com"}));
        // The password is right, but the account must have a second factor and has not set one up,
        // so the login stops at a third outcome besides CodeNeeded and WrongCode.
        QCOMPARE(awaitTask(client.login("must@example.com", "password3")).kind,
                 LoginReply::Kind::SetupNeeded);
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qint64>("status");
        // The data is 1,100,000 bytes, a little over 1 MiB (1,048,576).
        QTest::newRow("over quota") << QStringList{"--quota", "0=1"} << QByteArray(1100 * 1000, 'q')
                                    << "big.txt" << qint64(-4);
        QTest::newRow("type") << QStringList{"--accept-types", "png,jpg"} << QByteArray("x")
                              << "script.exe" << qint64(-5);
        // 3 << 20 is 3,145,728 bytes, well past the one megabyte that the server is told to
        // accept.
        QTest::newRow("too large") << QStringList{"--max-upload-mb", "1"}
                                   << QByteArray(3 << 20, 's') << "big.txt" << qint64(-6);
    }
    void refusals() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, data);
        QFETCH(QString, fileName);
        QFETCH(qint64, status);
        // The limits are command-line arguments, so each row needs a server of its own.
        ServerProcess server(serverArgs);
        const QString key = server.addUser("q@example.com", "password4");
        const UploadResult result = awaitTask(clientFor(server).upload(key, data, fileName));
        QCOMPARE(result.status, status);
        QVERIFY(!result.succeeded());
    }

    void checksumMismatch() {
        ServerProcess server;
        const QString key = server.addUser("c@example.com", "password5");
        const QString boundary = Multipart::makeBoundary();
        QNetworkRequest request(QUrl(server.url() + "/api/up"));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          "multipart/form-data; boundary=" + boundary);
        // The form is built by hand because the client's upload takes no checksum from its caller.
        // Field `c` carries the MD5 of "other" while the file part holds "content", so the two
        // cannot agree.
        const QByteArray body =
            Multipart::body(boundary, {{"k", key}, {"c", Checksum::md5Hex("other")}, {"z", "vuxe"}},
                            "f", "a.txt", "content");
        std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
        // Runs the event loop until the reply is in; on a timeout the macro leaves the test before
        // anything is parsed.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(UploadResult::parse(reply->readAll()).status, -3);
    }

    void webLogin() {
        ServerProcess server;
        const QString key = server.addUser("w@example.com", "password6");
        const QuonkClient client = clientFor(server);
        const WebLoginReply reply = awaitTask(client.webLogin(key));
        QCOMPARE(reply.kind, WebLoginReply::Kind::Token);
        QVERIFY(!reply.token.isEmpty());
        // A second login with the same key has to give a new token, not repeat the first.
        QVERIFY(awaitTask(client.webLogin(key)).token != reply.token);
        QCOMPARE(awaitTask(client.webLogin("wrong-key")).kind, WebLoginReply::Kind::KeyRefused);
    }

    // The server's own custom uploader file reads without a warning and uploads every kind
    // it names; once the account's password is reset its token is refused.
    void serverMadeCustomUploader() {
        ServerProcess server;
        QVERIFY(!server.addUser("sxcu@example.com", "password7").isEmpty());
        QVERIFY(server.admin(
            {"--public-url", server.url(), "user", "uploader", "sxcu@example.com", "desk"}));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        auto parsed = CustomUploader::parse(server.adminOutput().toUtf8());
        const auto* reason = std::get_if<QString>(&parsed);
        QVERIFY2(!reason, qPrintable(reason ? *reason : QString()));
        const CustomUploader uploader = std::get<CustomUploader>(parsed);
        using Kind = CustomUploader::Kind;
        QCOMPARE(uploader.kinds, (QList<Kind>{Kind::Image, Kind::Text, Kind::File}));
        QCOMPARE(uploader.body, CustomUploader::Body::MultipartFormData);
        QCOMPARE(uploader.requestURL, server.url() + "/api/up");
        QVERIFY(uploader.questions().isEmpty());

        const CustomUploaderClient client(uploader, "quonk/test");
        const QByteArray picture = pngBytes(40, 30);
        UploadInput image;
        image.data = picture;
        image.fileName = "shot.png";
        UploadInput file = image;
        file.kind = Kind::File;
        file.data = QByteArray("a file, with a comma");
        file.fileName = "notes, draft.txt";
        UploadInput text;
        text.kind = Kind::Text;
        text.text = "clipboard text";
        for (const auto& [input, bytes] :
             {std::pair{image, picture}, {file, *file.data}, {text, text.text.toUtf8()}}) {
            const CustomUploadResult result = awaitTask(client.upload(input));
            QVERIFY2(result.url.startsWith(server.url() + "/"), qPrintable(result.url));
            QCOMPARE(get(result.url), bytes);
        }

        QVERIFY(server.admin({"user", "reset-token", "sxcu@example.com"}));
        const QString reset = server.adminOutput().trimmed();
        QNetworkRequest form(QUrl(server.url() + "/reset_password.html"));
        form.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        form.setRawHeader("Cookie", "quonk_csrf=" + QByteArray(32, 'c'));
        std::unique_ptr<QNetworkReply> changed(nam.post(
            form, "csrf=" + QByteArray(32, 'c') +
                      "&email=sxcu%40example.com&password=password8&token=" + reset.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(changed->isFinished(), 10000);
        try {
            awaitTask(client.upload(image));
            QFAIL("a revoked token uploaded");
        } catch (const CustomUploaderError& error) {
            QCOMPARE(error.kind(), CustomUploaderError::Kind::NoLink);
            QVERIFY(!error.description().contains(uploader.arguments.first().second));
        }
    }

    void latestBuild() {
        ServerProcess server;
        const QuonkClient client = clientFor(server);
        // Before anything is published the call must throw. QFAIL returns from the test, so
        // reaching it ends the run there instead of going on to the publishing steps.
        try {
            awaitTask(client.latestMacBuild());
            QFAIL("a build without a release");
        } catch (const QuonkError& error) {
            QCOMPARE(error.statusCode(), 404);
        }
        // The server publishes only an archive that opens and a signature of the right size.
        QTemporaryDir work;
        const QString zip = work.filePath("release.zip");
        const QString sig = work.filePath("release.zip.sig");
        const QByteArray archive = ServerProcess::releaseArchive("bytes");
        QFile packed(zip), signature(sig);
        QVERIFY(!archive.isEmpty() && packed.open(QIODevice::WriteOnly) &&
                signature.open(QIODevice::WriteOnly));
        packed.write(archive);
        signature.write(QByteArray(64, 's'));
        // Closing flushes QFile's buffers; without it the admin command, which is given the paths,
        // could read short files.
        packed.close();
        signature.close();
        QVERIFY2(server.admin({"release", "publish", "123", zip, sig}), qPrintable(server.log()));
        // The number given to `release publish` is the one the client reads back.
        QCOMPARE(awaitTask(client.latestMacBuild()), qint64(123));
    }
};

// A QCoreApplication is enough: it supplies the event loop for the network, and QImage works
// without a GUI application.
QTEST_GUILESS_MAIN(ClientAgainstServerTest)
#include "tst_ClientAgainstServer.moc"
