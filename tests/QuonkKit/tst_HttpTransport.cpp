// The transport's safety rules against real servers on loopback: where a
// redirection may lead, how large a reply may be, how long a request may last.
#include "AwaitTask.h"
#include "QuonkKit/HttpTransport.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkKit/RedirectRule.h"
#include "ScriptedServer.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QString agent = QStringLiteral("quonk-mac/test");

// Turns a task's outcome into text, so that a data row can name the expected failure in one
// string. A result is dropped whatever its value; exceptions that are not a ClientError pass
// through to the test.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ClientError& error) {
        return error.description();
    }
    return QStringLiteral("no failure");
}

// A server that redirects every request to `location` (read when the request
// comes) but answers one for /moved.
ScriptedServer::Handler redirecting(int status, std::shared_ptr<QString> location) {
    // The pointer is captured by value, so handler and test share one string. The test can
    // therefore fill in an address after the server has started, when its port is known.
    return [status, location](const ScriptedServer::Request& request) {
        if (request.target == "/moved") {
            return ScriptedServer::reply(200, "0,http://s/x,1,1");
        }
        return ScriptedServer::reply(status, {}, "Location: " + location->toUtf8() + "\r\n");
    };
}

// For a target that is known beforehand, such as a path on the same server.
ScriptedServer::Handler redirecting(int status, const QString& location) {
    return redirecting(status, std::make_shared<QString>(location));
}

} // namespace

// Sets real listening servers against the client or the bare transport. Besides the error text,
// the tests look at what the servers saw: the count of requests and connections shows whether
// something was sent, which a refusal message alone would not prove. An empty expected failure in
// a data row means that the call has to succeed.
class HttpTransportTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, so the variable is in place before the first TLS
    // connection.
    void initTestCase() {
        // The certificate of the TLS test servers is the only one trusted.
        qputenv("SSL_CERT_FILE", ScriptedServer::loopbackCertificate().toUtf8());
    }

    // Crosses the kinds of call with the redirect statuses and targets: 2 calls with a body x 5
    // statuses x 3 targets give 30 rows, the GET adds 5 x 2, and the https case makes 41.
    void redirects_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("failure");
        const QString otherServer = "The server redirected the request to another server";
        const QString dropsBody = "a redirection that would drop the request's body";
        for (const QString call : {"upload", "form"}) {
            for (int status : {301, 302, 303, 307, 308}) {
                const QByteArray name = call.toUtf8() + " " + QByteArray::number(status);
                QTest::newRow(name + " other host")
                    << call << status << "other host" << otherServer;
                QTest::newRow(name + " other port")
                    << call << status << "other port" << otherServer;
                // 307 and 308 repeat the method and body, so they may be followed within the
                // origin. After 301, 302 or 303 clients commonly go on with a GET, which would
                // lose the upload or form; the client has to refuse instead.
                QTest::newRow(name + " same origin")
                    << call << status << "same origin"
                    << (status == 307 || status == 308 ? QString() : dropsBody);
            }
        }
        for (int status : {301, 302, 303, 307, 308}) {
            const QByteArray name = "get " + QByteArray::number(status);
            QTest::newRow(name + " other host") << "get" << status << "other host" << otherServer;
            // A GET has no body to lose, so all five statuses are followed within the origin.
            QTest::newRow(name + " same origin") << "get" << status << "same origin" << QString();
        }
        // The scheme is part of the origin: even a move from http to https on the same host and
        // port counts as another server.
        QTest::newRow("upload 307 to https on the same host")
            << "upload" << 307 << "https same host" << otherServer;
    }
    void redirects() {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QString, to);
        QFETCH(QString, failure);
        ScriptedServer otherHost(
            [](auto&) { return ScriptedServer::reply(200, "0,http://s/y,2,2"); },
            ScriptedServer::Listen{QHostAddress("127.0.0.2")});
        ScriptedServer otherPort(
            [](auto&) { return ScriptedServer::reply(200, "0,http://s/y,2,2"); });
        // The default is the relative target of the "same origin" rows, which no branch below
        // changes. The other rows overwrite it before the client sends its request.
        auto location = std::make_shared<QString>("/moved");
        ScriptedServer server(redirecting(status, location));
        if (to == "other host") {
            *location = otherHost.url() + "/moved";
        } else if (to == "other port") {
            *location = otherPort.url() + "/moved";
        } else if (to == "https same host") {
            *location = server.url().replace("http://", "https://") + "/moved";
        }
        const QuonkClient client(server.url(), agent);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("file bytes");
        // Closing writes the bytes out but keeps the file on disk until `file` goes out of scope,
        // so the client can open it by name.
        file.close();
        QString got;
        // The file upload has the hardest body to repeat: once sent, it must be read again from
        // the start for the redirected request, which the comparison of both bodies below checks.
        if (call == "upload") {
            got = failureOf(client.uploadFile("KEY", file.fileName(), "f.txt"));
        } else if (call == "form") {
            got = failureOf(client.post("hist", {{"k", "KEY"}}));
        } else {
            got = failureOf(client.latestMacBuild());
        }
        if (failure.isEmpty()) {
            QCOMPARE(got, QString("no failure"));
            // One request that was redirected and one to the new address.
            QCOMPARE(server.requests.size(), 2);
            QCOMPARE(server.requests[1].target, "/moved");
            // The body goes again, whole, or a GET stays a GET.
            QCOMPARE(server.requests[1].method, server.requests[0].method);
            QCOMPARE(server.requests[1].body, server.requests[0].body);
            QVERIFY(server.requests[1].complete);
        } else {
            // Looks for a part of the message, since `dropsBody` is a phrase and not the full
            // sentence.
            QVERIFY2(got.contains(failure), qPrintable(got));
            // The request that got the redirect is the last one; nothing was sent again to the
            // same server either.
            QCOMPARE(server.requests.size(), 1);
        }
        // Counts connections and not requests, so even a connection opened and closed without a
        // request would fail the test.
        QCOMPARE(otherHost.connections, 0);
        QCOMPARE(otherPort.connections, 0);
    }

    void redirectLoopEndsAfterFive() {
        // The handler answers /moved alone with a 200, so /loop redirects to itself without end.
        ScriptedServer server(redirecting(307, "/loop"));
        const QString got =
            failureOf(QuonkClient(server.url(), agent).upload("KEY", QByteArray(100000, 'l'), "l"));
        QCOMPARE(got, QString("The server redirected the request more than 5 times."));
        // The first request plus five followed redirections make six; the sixth redirection is
        // refused before a seventh request.
        QCOMPARE(server.requests.size(), 6);
    }

    void httpsNeverRedirectsToHttp() {
        // Would accept the upload if it came, so a client that followed the downgrade would
        // succeed and fail the comparison below.
        ScriptedServer plain([](auto&) { return ScriptedServer::reply(200, "0,http://s/y,2,2"); });
        ScriptedServer tls(redirecting(307, plain.url() + "/moved"),
                           ScriptedServer::Listen{QHostAddress::LocalHost, true});
        const QuonkClient client(tls.url(), agent);
        QCOMPARE(failureOf(client.upload("KEY", "secret file", "f.txt")),
                 QString("The server redirected the request from https to http; nothing was sent "
                         "there."));
        // The request did reach the TLS server: the refusal is not a failed handshake.
        QCOMPARE(tls.requests.size(), 1);
        QCOMPARE(plain.connections, 0);

        // The counterpart: over TLS a 308 to a path on the same server is followed and the
        // upload's link is returned. So the refusal above is due to the change of scheme, not to
        // TLS or redirection as such.
        ScriptedServer sameTls(redirecting(308, "/moved"),
                               ScriptedServer::Listen{QHostAddress::LocalHost, true});
        QCOMPARE(awaitTask(QuonkClient(sameTls.url(), agent).upload("KEY", "file", "f.txt")).url,
                 QString("http://s/x"));
    }

    // The rule on its own, without a network. `count` numbers the redirection being judged,
    // beginning at 1, and `error` holds the expected QNetworkReply code as an int.
    void rule_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasBody");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("error");
        const int none = QNetworkReply::NoError;
        const int insecure = QNetworkReply::InsecureRedirectError;
        QTest::newRow("same origin") << "https://a.example/api/up"
                                     << "https://a.example/x" << 307 << true << 1 << none;
        // Host names compare without regard to case, and a missing port equals the scheme's
        // default, 443 for https. Both addresses are thus one origin.
        QTest::newRow("default port written out")
            << "https://a.example/"
            << "https://A.EXAMPLE:443/x" << 308 << true << 1 << none;
        QTest::newRow("https to http") << "https://a.example/"
                                       << "http://a.example/" << 307 << false << 1 << insecure;
        // Refused with the same code as the downgrade above it, though the connection would gain
        // encryption: the origin changes.
        QTest::newRow("http to https") << "http://a.example/"
                                       << "https://a.example/" << 307 << false << 1 << insecure;
        QTest::newRow("other host") << "https://a.example/"
                                    << "https://b.example/" << 302 << false << 1 << insecure;
        QTest::newRow("other port") << "http://a.example/"
                                    << "http://a.example:8080/" << 302 << false << 1 << insecure;
        QTest::newRow("303 with a body")
            << "http://a.example/"
            << "http://a.example/x" << 303 << true << 1 << int(QNetworkReply::ProtocolFailure);
        // Differs from the row above just in `hasBody`; with nothing to drop, the 303 is allowed.
        QTest::newRow("303 without one") << "http://a.example/"
                                         << "http://a.example/x" << 303 << false << 1 << none;
        // The limit is inclusive: count 5 passes and count 6 is the first one refused, which
        // matches the six requests of the loop test.
        QTest::newRow("fifth") << "http://a.example/"
                               << "http://a.example/" << 307 << true << 5 << none;
        QTest::newRow("sixth") << "http://a.example/"
                               << "http://a.example/" << 307 << true << 6
                               << int(QNetworkReply::TooManyRedirectsError);
    }
    void rule() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, status);
        QFETCH(bool, hasBody);
        QFETCH(int, count);
        QFETCH(int, error);
        const auto refused = RedirectRule::check(QUrl(from), QUrl(to), status, hasBody, count);
        // An empty result means that the redirection is allowed; mapping it to NoError lets one
        // column cover both outcomes.
        QCOMPARE(refused ? int(refused->code()) : int(QNetworkReply::NoError), error);
    }

    // Two caps are probed, 1 MiB for API replies and 16 MiB for thumbnails. The 2 MiB size appears
    // under both: too large for a history, fine for a thumbnail.
    void replyCaps_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<QString>("failure");
        const QString api = "The server's reply is larger than 1 MiB.";
        const QString thumbnail = "The server's reply is larger than 16 MiB.";
        // 1 << 20 is 1,048,576 bytes, exactly the cap, and must pass: a reply is refused above the
        // limit, not at it.
        QTest::newRow("api 1 MiB") << "history" << qint64(1 << 20) << false << QString();
        QTest::newRow("api 2 MiB") << "history" << qint64(2 << 20) << false << api;
        QTest::newRow("api endless") << "history" << qint64(0) << true << api;
        QTest::newRow("build file endless") << "build" << qint64(0) << true << api;
        QTest::newRow("upload reply endless") << "upload" << qint64(0) << true << api;
        QTest::newRow("thumbnail 2 MiB") << "thumbnail" << qint64(2 << 20) << false << QString();
        // 17 << 20 is 17,825,792 bytes, over the cap of 16,777,216.
        QTest::newRow("thumbnail 17 MiB") << "thumbnail" << qint64(17 << 20) << false << thumbnail;
        QTest::newRow("thumbnail endless") << "thumbnail" << qint64(0) << true << thumbnail;
    }
    void replyCaps() {
        QFETCH(QString, call);
        QFETCH(qint64, size);
        QFETCH(bool, endless);
        QFETCH(QString, failure);
        // Base64 text, which is also a history whose status line is unreadable.
        const QByteArray body(size, 'A');
        // The handler holds `body` and `endless` by reference; both are declared before the server
        // and so outlive it.
        ScriptedServer server([&](auto&) -> std::optional<QByteArray> {
            if (endless) {
                // No Content-Length is given, so the client cannot refuse by the headers and has
                // to count the bytes as they come.
                return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            }
            return ScriptedServer::reply(200, body);
        });
        // Has to be set before the call below, which is what makes the server answer.
        server.setEndlessBodies(endless);
        const QuonkClient client(server.url(), agent);
        QString got;
        if (call == "history") {
            got = failureOf(client.history("K"));
        } else if (call == "build") {
            got = failureOf(client.latestMacBuild());
        } else if (call == "upload") {
            got = failureOf(client.upload("K", "x", "x.txt"));
        } else {
            got = failureOf(client.thumbnail("K", 1));
        }
        QCOMPARE(got, failure.isEmpty() ? QString("no failure") : failure);
    }

    // The update download's way: the body goes to a sink, capped like any other.
    void sinkTakesSuccessfulBodiesUpToTheLimit_data() {
        // `sunk` is the number of bytes the sink should have received, or -1 where the exact
        // number cannot be foretold.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("sunk");
        QTest::addColumn<QString>("failure");
        QTest::newRow("200") << 200 << false << qint64(300000) << QString();
        // An error's body must not end up in the download: the sink gets 0 bytes, and the 300,000
        // bytes arrive in the response instead.
        QTest::newRow("404") << 404 << false << qint64(0) << QString();
        QTest::newRow("endless") << 200 << true << qint64(-1)
                                 << "The server's reply is larger than 1 MiB.";
    }
    void sinkTakesSuccessfulBodiesUpToTheLimit() {
        QFETCH(int, status);
        QFETCH(bool, endless);
        QFETCH(qint64, sunk);
        QFETCH(QString, failure);
        ScriptedServer server([&](auto&) -> std::optional<QByteArray> {
            if (endless) {
                return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            }
            return ScriptedServer::reply(status, QByteArray(300000, 's'));
        });
        server.setEndlessBodies(endless);
        HttpRequest request;
        request.url = QUrl(server.url() + "/dl/archive");
        request.replyLimit = qint64(1) << 20;
        // The request, and the sink with it, is moved into the transport; the shared counter can
        // still be read here afterwards, even when the call throws.
        auto received = std::make_shared<qint64>(0);
        request.sink = [received](const char*, qsizetype size) {
            *received += size;
            return true;
        };
        try {
            const HttpResponse response = awaitTask(HttpTransport::send(std::move(request)));
            // The endless row has a failure text, so a normal return fails here.
            QVERIFY(failure.isEmpty());
            QCOMPARE(response.status, status);
            // With status 200 the bytes went to the sink, so the response's own body stays empty.
            QCOMPARE(response.body.size(), status == 200 ? 0 : 300000);
        } catch (const TransportError& error) {
            QCOMPARE(error.description(), failure);
        }
        // -1: whatever came before the limit, but something.
        if (sunk < 0) {
            // How much arrives before the cut depends on how the network splits the data, so just
            // the range is checked: more than 0 and no more than 1,048,576 bytes.
            QVERIFY(*received > 0 && *received <= (qint64(1) << 20));
        } else {
            QCOMPARE(*received, sunk);
        }
    }

    // The environment's proxy settings, as the desktop's proxy lookup reads them.
    void proxySettings_data() {
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("through the proxy") << false;
        QTest::newRow("address listed in no_proxy") << true;
    }
    void proxySettings() {
        QFETCH(bool, bypassed);
        const auto answer = [](auto&) { return ScriptedServer::reply(200, "0,http://s/x,1,1"); };
        // Both servers give the same good answer, so the call succeeds either way and the request
        // counts alone tell which route was taken.
        ScriptedServer proxy(answer);
        ScriptedServer server(answer);
        qputenv("http_proxy", proxy.url().toUtf8());
        qputenv("no_proxy", bypassed ? "127.0.0.1" : "localhost");
        // Never resolved here: only the proxy sees the name.
        const QString address = bypassed ? server.url() : QStringLiteral("http://quonk.invalid");
        const QString got = failureOf(QuonkClient(address, agent).post("hist", {{"k", "KEY"}}));
        // The variables are removed before the checks, because a failing QCOMPARE returns at once
        // and would leave the proxy set for the tests that follow.
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
        QCOMPARE(got, QString("no failure"));
        QCOMPARE(proxy.requests.size(), bypassed ? 0 : 1);
        QCOMPARE(server.requests.size(), bypassed ? 1 : 0);
        // A plain http request to a proxy names the whole URL in its target instead of the path
        // alone.
        if (!bypassed)
            QVERIFY(proxy.requests[0].target.startsWith("http://quonk.invalid/"));
    }

    void trickleEndsAtTheDeadline() {
        ScriptedServer server(
            [](auto&) { return ScriptedServer::reply(200, QByteArray(100, '0')); });
        // The 1000 ms pause is shorter than the deadline of 1.5 seconds, so a timeout on silence
        // alone, restarted by each arrival, would not fire. The test thus needs a limit on the
        // request as a whole.
        server.setTrickle(2, std::chrono::milliseconds(1000));
        QuonkClient client(server.url(), agent);
        client.deadline = 1.5;
        QElapsedTimer clock;
        clock.start();
        try {
            awaitTask(client.history("K"));
            QFAIL("the trickle ended");
        } catch (const TransportError& error) {
            QCOMPARE(error.code(), QNetworkReply::TimeoutError);
            QCOMPARE(error.description(), QString("The request took longer than 1.5 seconds."));
        }
        // A wide margin over 1.5 seconds, so that a slow machine passes while a request that
        // outlives its deadline by far does not.
        QVERIFY(clock.elapsed() < 10000);
    }
};

QTEST_GUILESS_MAIN(HttpTransportTest)
#include "tst_HttpTransport.moc"
