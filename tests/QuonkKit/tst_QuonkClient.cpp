/*
 * Checks QuonkClient end to end against a scripted HTTP server: the bytes of the requests it
 * sends, and the value or exception it makes from a canned reply. A test gives ScriptedServer a
 * handler that picks the reply, starts a client call, runs the resulting coroutine with awaitTask,
 * and then reads what the server recorded in requests or connections. Slots ending in _data supply
 * rows to the slot of the same base name, which runs once per row with a fresh server, so request
 * indexes start at 0.
 */
#include "AwaitTask.h"
#include "QuonkKit/CancelToken.h"
#include "QuonkKit/Checksum.h"
#include "QuonkKit/QuonkClient.h"
#include "ScriptedServer.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

namespace {

// Handed to the clients under test and compared, as UTF-8, with the User-Agent header that reaches
// the server.
const QString agent = QStringLiteral("quonk-mac/test");

// Runs a client call to completion and returns the error it threw, if any.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task) {
    try {
        // The task's value is dropped. An exception that isn't a ClientError passes through here
        // and fails the calling test.
        awaitTask(std::move(task));
    } catch (const ClientError& error) {
        return error.description();
    }
    // An empty optional means the call succeeded, which keeps success apart from an error whose
    // description is empty.
    return std::nullopt;
}

} // namespace

class QuonkClientTest : public QObject {
    Q_OBJECT

    QuonkClient clientFor(const ScriptedServer& server) { return QuonkClient(server.url(), agent); }

private slots:
    // Pins the form encoding down to the byte. The key "e" appears twice and not side by side, so
    // the fields must travel as an ordered list: a map would merge or reorder them.
    void formPostIsExact() {
        // The byte 0xFF can't occur in UTF-8. The client has to decode it to U+FFFD and still
        // return the reply instead of failing.
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "reply\xff"); });
        const QString reply = awaitTask(clientFor(server).post(
            "op", {{"e", "a b"}, {"p", "x&y=+/"}, {"n", QString::fromUtf8("é")}, {"e", "2"}}));
        QCOMPARE(reply, QString::fromUtf8("reply\uFFFD"));
        QCOMPARE(server.requests.size(), 1);
        const auto& request = server.requests[0];
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/api/op");
        // The count matters beside the value check below, because a second User-Agent header could
        // hide behind a matching first one.
        QCOMPARE(request.headerCount("User-Agent"), 1);
        QCOMPARE(request.header("User-Agent"), agent.toUtf8());
        QCOMPARE(request.header("Content-Type"), "application/x-www-form-urlencoded");
        // A space becomes %20 and not "+", a real "+" becomes %2B, and "é" is escaped as its two
        // UTF-8 bytes, C3 A9.
        QCOMPARE(request.body, "e=a%20b&p=x%26y%3D%2B%2F&n=%C3%A9&e=2");
    }

    // The rows sit on both sides of the edges of the 2xx range (199 and 200, 299 and 300), plus
    // two error codes that post and upload treat differently.
    void statuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("postFailure");
        QTest::addColumn<QString>("uploadOutcome");
        // Stands for "no failure"; statuses() turns a successful call into the same empty string
        // with value_or.
        const QString ok;
        QTest::newRow("199") << 199 << "The server replied with HTTP status 199."
                             << "failure";
        QTest::newRow("200") << 200 << ok << "status 0";
        QTest::newRow("299") << 299 << ok << "status 0";
        QTest::newRow("300") << 300 << "The server replied with HTTP status 300."
                             << "failure";
        // For 413 an upload returns a normal result with status -6 instead of throwing, while a
        // plain post still throws the HTTP error.
        QTest::newRow("413") << 413 << "The server replied with HTTP status 413."
                             << "status -6";
        QTest::newRow("500") << 500 << "The server replied with HTTP status 500."
                             << "failure";
    }
    void statuses() {
        QFETCH(int, status);
        QFETCH(QString, postFailure);
        QFETCH(QString, uploadOutcome);
        // One handler serves both calls. The body is a valid upload reply, so a 2xx status gives
        // upload status 0 even though the content type claims HTML.
        ScriptedServer server([status](auto&) {
            return ScriptedServer::reply(status, "0,http://x/1,1,10",
                                         "Content-Type: text/html\r\n");
        });
        const QuonkClient client = clientFor(server);
        QCOMPARE(failureOf(client.post("hist", {})).value_or(QString()), postFailure);
        // An upload may end in two ways, and both are compared with uploadOutcome. For 299 it
        // returns and yields "status 0"; for 500 it must throw, and its description must equal the
        // one post gave. A throw where a result was expected fails on the first comparison.
        try {
            const UploadResult result = awaitTask(client.upload("k", "data", "a.txt"));
            QCOMPARE(QStringLiteral("status %1").arg(result.status), uploadOutcome);
        } catch (const ClientError& error) {
            QCOMPARE(QString("failure"), uploadOutcome);
            QCOMPARE(error.description(), postFailure);
        }
    }

    void redirectsAreFollowed() {
        // Answers by path: the first address sends the client on, and whatever else is asked for
        // gets a history with one item. Only a client that follows the Location header can end up
        // with that item.
        ScriptedServer server([](const ScriptedServer::Request& request) {
            if (request.target == "/api/hist") {
                return ScriptedServer::reply(307, {}, "Location: /api/moved\r\n");
            }
            return ScriptedServer::reply(200, "0\n1,t,u,f,2,3");
        });
        const auto items = awaitTask(clientFor(server).history("k"));
        QCOMPARE(items.size(), 1);
        QCOMPARE(server.requests.last().target, "/api/moved");
    }

    void stalledTransferTimesOut() {
        // The handler yields no reply, so the call can end only through the client's own time
        // limit.
        ScriptedServer server([](auto&) { return std::nullopt; });
        QuonkClient client = clientFor(server);
        // The limit has to be set before the call starts, which is why this test keeps its client
        // in a named, non-const variable.
        client.timeout = 0.3;
        try {
            awaitTask(client.post("warm", {}));
            // Reached only if the call returns normally.
            QFAIL("no time-out");
        } catch (const TransportError& error) {
            QCOMPARE(error.code(), QNetworkReply::TimeoutError);
            // A time-out and a cancellation both arrive as TransportError, so callers depend on
            // isCancelled() to tell them apart.
            QVERIFY(!error.isCancelled());
        }
    }

    void cancellingMidBodyBreaksTheRequest() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0,u,1,1"); });
        // The body below is 64 MiB (64 << 20 bytes). Slow reading keeps it in flight long enough
        // for the cancellation to land in the middle.
        server.setSlowBodies(true);
        // The spy must exist before the upload starts, or a signal emitted while awaitTask is
        // running would be lost.
        QSignalSpy broken(&server, &ScriptedServer::brokenRequest);
        CancelToken token;
        double lastProgress = 0;
        // Cancelled once the body is on its way (a fixed delay can fall before the connection).
        const auto progress = [&](double p) {
            // True for the first positive report only, because lastProgress is updated after the
            // test. This way a single timer is started, however many reports follow.
            if (p > 0 && lastProgress == 0) {
                // The cancellation runs later from the event loop, not inside the progress
                // callback. With the token as context object, the timer can't fire on a destroyed
                // token.
                QTimer::singleShot(50, &token, &CancelToken::cancel);
            }
            lastProgress = p;
        };
        try {
            // The callback refers to locals of this function, which is sound because awaitTask
            // doesn't return until the upload has ended.
            awaitTask(clientFor(server).upload("k", QByteArray(64 << 20, 'x'), "big.bin", progress,
                                               &token));
            QFAIL("upload finished");
        } catch (const TransportError& error) {
            QVERIFY(error.isCancelled());
        }
        QVERIFY(lastProgress < 1.0);
        // The server may notice the broken connection before or after the client throws. If the
        // signal has already come, wait() would look for another one and time out, so the count is
        // tested first; otherwise the event loop runs for up to 5 seconds.
        QVERIFY(broken.size() == 1 || broken.wait(5000));
        QVERIFY(!server.requests.last().complete);
    }

    void cancelledTokenSendsNothing() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0,u,1,1"); });
        CancelToken token;
        // Cancelled before the call is made, so upload has to look at the token's state and can't
        // rely on being told about a later change.
        token.cancel();
        try {
            // The empty braces pass no progress callback, just to reach the token parameter.
            awaitTask(clientFor(server).upload("k", "x", "a", {}, &token));
            QFAIL("upload finished");
        } catch (const TransportError& error) {
            QVERIFY(error.isCancelled());
        }
        // Stricter than counting requests: not even a connection may be opened.
        QCOMPARE(server.connections, 0);
    }

    void progressRisesToOne() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0,u,1,1"); });
        QList<double> reports;
        const UploadResult result = awaitTask(clientFor(server).upload(
            "k", QByteArray(8 << 20, 'p'), "p.bin", [&](double p) { reports << p; }));
        QVERIFY(result.succeeded());
        // Has to come before first() and last() below, which must not be called on an empty list.
        QVERIFY(!reports.isEmpty());
        // Equal neighbours pass, so a value may be reported twice, but progress must never go
        // back.
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        QVERIFY(reports.first() >= 0.0);
        QCOMPARE(reports.last(), 1.0);
    }

    // Four ways to be refused: text that doesn't parse as a URL, a missing scheme, nothing at all,
    // and a well-formed address with a scheme the client doesn't take.
    void invalidBaseURL_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("space") << "http://a b";
        QTest::newRow("no scheme") << "example.com";
        QTest::newRow("empty") << "";
        QTest::newRow("other scheme") << "ftp://127.0.0.1";
    }
    void invalidBaseURL() {
        QFETCH(QString, base);
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0"); });
        const QuonkClient client(base, agent);
        // The message quotes the address as it was given, so the empty row expects a sentence that
        // starts with a space.
        const QString expected = base + " isn't a valid server address.";
        QCOMPARE(failureOf(client.post("hist", {})), expected);
        QCOMPARE(failureOf(client.upload("k", "x", "a")), expected);
        QCOMPARE(failureOf(client.latestMacBuild()), expected);
        // warmUp is the exception: with the same bad address it finishes without an error, so its
        // callers never see a failure here.
        QCOMPARE(failureOf(client.warmUp("k")), std::nullopt);
        QCOMPARE(server.connections, 0);
    }

    void uploadRequestIsExact() {
        // The space before and the line break after the reply must be trimmed; otherwise neither
        // the status 0 nor the last number would parse.
        ScriptedServer server(
            [](auto&) { return ScriptedServer::reply(200, " 0,http://s/x,42,1000\n"); });
        // The length is given because the data holds a zero byte. Without it the array would stop
        // there, at 8 bytes instead of 10.
        const QByteArray data("\x89PNG\r\n\x1a\n\x00\x01", 10);
        const UploadResult result = awaitTask(clientFor(server).upload("KEY", data, "a \"b\".png"));
        QCOMPARE(result, (UploadResult{0, "http://s/x", 42, 1000}));
        const auto& request = server.requests[0];
        QCOMPARE(request.target, "/api/up");
        QCOMPARE(request.headerCount("User-Agent"), 1);
        // A copy, not a reference: the later uploads add to server.requests, and this value is
        // compared with one of them below.
        const QByteArray contentType = request.header("Content-Type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary=----quonk"));
        // Takes everything after the first "=", so the boundary has to be the last parameter of
        // the header.
        const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
        // 9 characters of "----quonk" plus 32 that vary.
        QCOMPARE(boundary.size(), 41);
        const QByteArray b = "--" + boundary;
        // The order of the parts is fixed: k, c, z and the file last. c carries the MD5 of the
        // file's bytes, and the quotes in the file name are written as %22 so they can't end the
        // quoted value early.
        const QByteArray expected =
            b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nKEY\r\n" + b +
            "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n" +
            Checksum::md5Hex(data).toLatin1() + "\r\n" + b +
            "\r\nContent-Disposition: form-data; name=\"z\"\r\n\r\nvuxe\r\n" + b +
            "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a %22b%22.png\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            data + "\r\n" + b + "--\r\n";
        QCOMPARE(request.body, expected);

        // The same data again: the boundary must be new for this request, while the checksum stays
        // the same.
        awaitTask(clientFor(server).upload("KEY", data, "a.png"));
        QVERIFY(server.requests[1].header("Content-Type") != contentType);
        QVERIFY(server.requests[1].body.contains(Checksum::md5Hex(data).toLatin1()));

        // Streamed from a file, the same bytes go out.
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(data);
        // Closing writes buffered bytes out, so uploadFile finds the complete content under this
        // name. The file itself remains until the object is destroyed.
        file.close();
        const UploadResult fromFile =
            awaitTask(clientFor(server).uploadFile("KEY", file.fileName(), "a \"b\".png"));
        QCOMPARE(fromFile, result);
        const auto& streamed = server.requests[2];
        const QByteArray otherType = streamed.header("Content-Type");
        // The streamed upload must also announce its full length, once.
        QCOMPARE(streamed.headerCount("Content-Length"), 1);
        // The boundary is the only permitted difference. Its five occurrences in the expected body
        // are swapped for the one this request used, and the rest must match byte for byte.
        QCOMPARE(streamed.body,
                 QByteArray(expected).replace(boundary, otherType.mid(otherType.indexOf('=') + 1)));
    }

    void uploadFileThatCannotBeRead() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0,u,1,1"); });
        // The description joins the path and the system's error text. The file has to be opened
        // before connecting, since the server must see no connection.
        QCOMPARE(failureOf(clientFor(server).uploadFile("K", "/nonexistent/f", "f")),
                 QString("/nonexistent/f: No such file or directory"));
        QCOMPARE(server.connections, 0);
    }

    // The clients here are temporaries, destroyed at the end of the statement that starts the
    // call, while the reply may still be outstanding. A task must therefore own what it needs and
    // not reach back into the client.
    void temporaryClientFinishesItsCalls() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "0\n1,t,u,f,2,3"); });
        auto history = QuonkClient(server.url(), agent).history("K");
        auto build = QuonkClient(server.url(), agent).latestMacBuild();
        QCOMPARE(awaitTask(std::move(history)).size(), 1);
        // Both calls get the history text as their reply. It isn't a number, so the build check
        // ends with no value instead of an error.
        QCOMPARE(awaitTask(std::move(build)), std::nullopt);
        QCOMPARE(server.requests.size(), 2);
    }

    void webLogin_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("outcome");
        // Kinds are stored as plain integers so that -1 can mark the rows in which the call must
        // throw.
        const int token = int(WebLoginReply::Kind::Token);
        const int refused = int(WebLoginReply::Kind::KeyRefused);
        const int notOffered = int(WebLoginReply::Kind::NotOffered);
        // The reply is trimmed, then the token is escaped for the query: "+", "/" and "=" become
        // %2B, %2F and %3D, while "-" and "_" stay. The leading W is the base handed to address().
        QTest::newRow("token") << 200 << QByteArray(" t0k-3n_+/=\n") << token
                               << "W/login/go/?t=t0k-3n_%2B%2F%3D";
        QTest::newRow("refused") << 200 << QByteArray("-1\n") << refused << "";
        // A 404 is an answer here, not an error: the server doesn't offer web login.
        QTest::newRow("old server") << 404 << QByteArray("Not Found") << notOffered << "";
        QTest::newRow("error") << 500 << QByteArray() << -1
                               << "The server replied with HTTP status 500.";
        // The reply counts as empty after trimming, but the error quotes it untrimmed, line break
        // included.
        QTest::newRow("empty") << 200 << QByteArray("\n") << -1
                               << "Unexpected response from server: \n";
        QTest::newRow("space") << 200 << QByteArray("a b") << -1
                               << "Unexpected response from server: a b";
        // Only -1 means the key was refused. Another negative number must not be mistaken for a
        // token.
        QTest::newRow("other status")
            << 200 << QByteArray("-2") << -1 << "Unexpected response from server: -2";
    }
    void webLogin() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QFETCH(QString, outcome);
        ScriptedServer server([&](auto&) { return ScriptedServer::reply(status, reply); });
        try {
            const WebLoginReply got = awaitTask(clientFor(server).webLogin("K+1"));
            QCOMPARE(int(got.kind), kind);
            // The address is requested for a token only; for the other kinds the empty string is
            // compared with the row's empty outcome.
            QCOMPARE(got.kind == WebLoginReply::Kind::Token ? got.address("W") : QString(),
                     outcome);
        } catch (const QuonkError& error) {
            // Fails if the call threw in a row that expected a reply.
            QCOMPARE(-1, kind);
            QCOMPARE(error.description(), outcome);
        }
        // Checked after both paths, since the request must look the same whatever the server
        // answered.
        const auto& request = server.requests[0];
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/api/weblogin");
        QCOMPARE(request.header("Content-Type"), "application/x-www-form-urlencoded");
        QCOMPARE(request.body, "k=K%2B1");
    }

    // The number in the first column picks the call in the switch of operationFields(). The bodies
    // fix the order of the fields as well as their escaping.
    void operationFields_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("login") << 0 << QByteArray("/api/auth")
                               << QByteArray("e=a%40b.c&p=p%26%3Dw&z=vuxe&twofactor=1");
        QTest::newRow("login with code")
            << 1 << QByteArray("/api/auth")
            << QByteArray("e=a%40b.c&p=p%26%3Dw&z=vuxe&twofactor=1&o=123456");
        // An empty code is left out completely, giving the same body as a login without a code.
        QTest::newRow("login with empty code")
            << 2 << QByteArray("/api/auth")
            << QByteArray("e=a%40b.c&p=p%26%3Dw&z=vuxe&twofactor=1");
        QTest::newRow("verify") << 3 << QByteArray("/api/auth")
                                << QByteArray("e=a%40b.c&k=K&z=vuxe");
        QTest::newRow("history") << 4 << QByteArray("/api/hist") << QByteArray("k=K");
        QTest::newRow("delete") << 5 << QByteArray("/api/del") << QByteArray("k=K&i=42&z=vuxe");
        // The client passes the sign on and doesn't reject the id itself.
        QTest::newRow("delete negative")
            << 6 << QByteArray("/api/del") << QByteArray("k=K&i=-3&z=vuxe");
        QTest::newRow("thumbnail") << 7 << QByteArray("/api/thumb") << QByteArray("k=K&i=7");
        QTest::newRow("warm") << 8 << QByteArray("/api/warm") << QByteArray("k=K");
    }
    void operationFields() {
        QFETCH(int, operation);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // The login calls need a reply that parses as an account, or they would throw. The results
        // are dropped, because this test looks at the request only.
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "2,K,Never,0"); });
        const QuonkClient c = clientFor(server);
        switch (operation) {
        case 0:
            awaitTask(c.login("a@b.c", "p&=w"));
            break;
        case 1:
            awaitTask(c.login("a@b.c", "p&=w", QString("123456")));
            break;
        case 2:
            awaitTask(c.login("a@b.c", "p&=w", QString()));
            break;
        case 3:
            awaitTask(c.verify("a@b.c", "K"));
            break;
        case 4:
            awaitTask(c.history("K"));
            break;
        case 5:
            awaitTask(c.deleteUpload("K", 42));
            break;
        case 6:
            awaitTask(c.deleteUpload("K", -3));
            break;
        case 7:
            awaitTask(c.thumbnail("K", 7));
            break;
        case 8:
            awaitTask(c.warmUp("K"));
            break;
        }
        // One request per operation: a retry or an extra call would show up here.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].target, target);
        QCOMPARE(server.requests[0].body, body);
    }

    void loginReply() {
        ScriptedServer server(
            [](auto&) { return ScriptedServer::reply(200, " 2,KEY,Never,0 \n"); });
        const LoginReply reply = awaitTask(clientFor(server).login("e", "p"));
        QCOMPARE(reply, LoginReply::loggedIn({2, "KEY", "Never", 0}));
    }

    void deleteReturnsHistory() {
        // The item line is well formed, but the status -1 ahead of it means refusal, so nothing
        // after it may be read.
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "-1\n1,t,u,f,2"); });
        QVERIFY(awaitTask(clientFor(server).deleteUpload("K", 1)).isEmpty());
    }

    void thumbnail_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        // The length 24 covers the inner zero byte and also the literal's closing one. As 24 is a
        // multiple of 3, the base64 text has 32 characters and no padding.
        const QByteArray image("\x89PNG thumbnail bytes \x00\xff", 24);
        const QByteArray base64 = image.toBase64();
        QTest::newRow("base64") << base64 << std::optional(image);
        // Breaks after 10 and 17 characters fall inside base64's groups of four, so the line
        // breaks must be removed before decoding, not treated as ends of blocks.
        QTest::newRow("broken lines")
            << base64.left(10) + "\r\n" + base64.mid(10, 7) + "\n" + base64.mid(17) + "\n"
            << std::optional(image);
        // This row and the two below give no image rather than an error, so a caller can't tell a
        // refusal from a broken reply.
        QTest::newRow("refused") << QByteArray("-1") << std::optional<QByteArray>();
        QTest::newRow("empty") << QByteArray(" \n") << std::optional<QByteArray>();
        QTest::newRow("not base64") << QByteArray("!!!") << std::optional<QByteArray>();
    }
    void thumbnail() {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<QByteArray>, bytes);
        ScriptedServer server([reply](auto&) { return ScriptedServer::reply(200, reply); });
        QCOMPARE(awaitTask(clientFor(server).thumbnail("K", 1)), bytes);
    }

    void latestBuild_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<qint64>>("build");
        QTest::addColumn<QString>("failure");
        QTest::newRow("number") << 200 << QByteArray("123\n") << std::optional<qint64>(123)
                                << QString();
        // A build number has to be positive; zero reads as no build.
        QTest::newRow("zero") << 200 << QByteArray("0") << std::optional<qint64>() << QString();
        QTest::newRow("missing") << 404 << QByteArray("Not Found") << std::optional<qint64>()
                                 << "The server replied with HTTP status 404.";
    }
    void latestBuild() {
        QFETCH(int, status);
        QFETCH(QByteArray, file);
        QFETCH(std::optional<qint64>, build);
        QFETCH(QString, failure);
        ScriptedServer server([&](auto&) { return ScriptedServer::reply(status, file); });
        // Declared outside the try block so that it can be checked after a throw too, when it's
        // still empty.
        std::optional<qint64> got;
        try {
            got = awaitTask(clientFor(server).latestMacBuild());
            // Catches a call that returns although the row expects a failure.
            QVERIFY(failure.isEmpty());
        } catch (const QuonkError& error) {
            QCOMPARE(error.description(), failure);
        }
        QCOMPARE(got, build);
        const auto& request = server.requests[0];
        QCOMPARE(request.method, "GET");
        // A fixed path outside /api, fetched with GET, so there must be no body and no content
        // type.
        QCOMPARE(request.target, "/dl/quonk-mac.txt");
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.headerCount("Content-Type"), 0);
        QCOMPARE(request.header("User-Agent"), agent.toUtf8());
    }
};

// Supplies a main() with a core application, which gives the network code its event loop without
// needing a display.
QTEST_GUILESS_MAIN(QuonkClientTest)
#include "tst_QuonkClient.moc"
