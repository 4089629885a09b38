// quonk-cli as a script uses it: the real binary against a real quonk-server,
// with the login kept in a real gnome-keyring on the test's private bus.
#include "Http.h"
#include "KeyringProcess.h"
#include "ScriptedServer.h"
#include "ServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Starts the command-line binary as a child process for each call and compares its exit status,
// output and error text, gathered in Run. The calls go through CliTest::cli, which also keeps the
// arguments and outputs, so that cleanupTestCase can search them for the secrets the tests
// collected. One keyring is started before the tests and stays up through all of them. Some tests
// talk to a ServerProcess, others to a ScriptedServer that answers from inside the test while cli
// keeps the event loop running.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A 1×1 PNG.
const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE"
                                              "QVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The keys and passwords the custom uploader fixtures hold or are answered with.
const QByteArrayList uploaderSecrets{"k-zz9-secret-token", "older-key-7781", "put-token-4417",
                                     "put-api-key-9012",   "tok-123",        "pw-5521"};

} // namespace

class CliTest : public QObject {
    Q_OBJECT
    KeyringProcess keyring;
    QTemporaryDir files;
    // Just the strings added here are searched for, so a test that brings a new secret has to add
    // it itself.
    QByteArrayList secretsSeen;
    QByteArrayList outputsSeen;

    // The input is written in one go and the channel closed, so the child reads its answers and
    // then the end of input; a prompt beyond them finds no answer instead of waiting for one.
    Run cli(const QStringList& args, const QByteArray& input = {},
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QUONK_BINARY_DIR "/quonk-cli/quonk-cli", args);
        process.write(input);
        process.closeWriteChannel();
        // Events keep flowing meanwhile: a scripted server may be answering.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
        }
        Run run{process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
        // The joined arguments are kept as well, because other local users can often read a
        // command line in the process list. Input and environment, where the tests do pass
        // secrets, are not kept.
        outputsSeen << run.out << run.err << args.join(' ').toUtf8();
        return run;
    }

    // A custom uploader fixture aimed at a test host.
    QString fixture(const QString& name, const QString& host) {
        QFile source(QUONK_SOURCE_DIR "/tests/quonk-cli/uploaders/" + name);
        source.open(QIODevice::ReadOnly);
        return file(name, source.readAll().replace("HOST", QUrl(host).authority().toUtf8()));
    }

    // The environment with its own empty config folder.
    QProcessEnvironment ownConfig(const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder);
        return env;
    }

    // The destructor closes the file on return, so its bytes are written before the caller starts
    // the child. A name used before is overwritten, as upload.txt is for the rows of
    // serverTextAndRefusals.
    QString file(const QString& name, const QByteArray& content) {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }

private slots:
    void initTestCase() {
        QVERIFY(keyring.start());
        secretsSeen << uploaderSecrets;
    }

    void cleanupTestCase() {
        // No key, password or code ever reaches an argument or the output.
        for (const QByteArray& output : outputsSeen) {
            for (const QByteArray& secret : secretsSeen) {
                QVERIFY2(!output.contains(secret), output.constData());
            }
        }
        keyring.stop();
    }

    // The steps build on each other: the login stores the key that up, history and delete then use
    // without being given one, and the logout takes it away again.
    void loginUploadHistoryLogout() {
        ServerProcess server;
        const QString key = server.addUser("ann@example.com", "password1");
        secretsSeen << key.toUtf8() << "password1";
        const QStringList api{"--api", server.url() + "/"};

        const Run wrong = cli(api + QStringList{"login", "ann@example.com"}, "password9\n");
        QCOMPARE(wrong.status, 1);
        QCOMPARE(wrong.err, "The username or password you entered is incorrect.\n");

        const Run login = cli(api + QStringList{"login", "ann@example.com"}, "password1\n");
        QCOMPARE(login.status, 0);
        QCOMPARE(login.out,
                 "Account Type: Free Account\nExpiry Date: Never\nDisk Usage: 0 bytes\n");

        const QByteArray a("first file"), b("second file, longer");
        // One name has a space and must pass through as a single file. The links come back in the
        // order of the arguments.
        const Run up = cli(api + QStringList{"up", file("a.txt", a), file("b b.txt", b)});
        QCOMPARE(up.status, 0);
        const QList<QByteArray> links = up.out.trimmed().split('\n');
        QCOMPARE(links.size(), 2);
        for (const QByteArray& link : links) {
            QVERIFY(link.startsWith(server.url().toUtf8() + "/"));
        }

        const Run history = cli(api + QStringList{"history"});
        QCOMPARE(history.status, 0);
        const QList<QByteArray> rows = history.out.trimmed().split('\n');
        QCOMPARE(rows.size(), 2);
        // The newest upload comes first, so the rows run opposite to the links: rows[0] belongs to
        // b b.txt and links[1]. Fields are split by tabs, with the id first and the link and name
        // last.
        QVERIFY(rows[0].endsWith("\t" + links[1] + "\tb b.txt"));
        QVERIFY(rows[1].endsWith("\t" + links[0] + "\ta.txt"));

        const QByteArray id = rows[1].split('\t')[0];
        const Run deleted = cli(api + QStringList{"delete", QString::fromUtf8(id)});
        QCOMPARE(deleted.status, 0);
        QCOMPARE(deleted.out.trimmed().split('\n').size(), 1);

        QCOMPARE(cli(api + QStringList{"logout"}).status, 0);
        const Run after = cli(api + QStringList{"history"});
        QCOMPARE(after.status, 1);
        QVERIFY(after.err.startsWith("Authentication failure"));

        // A key from the environment works without any stored login.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUONK_API_KEY", key);
        QCOMPARE(cli(api + QStringList{"history"}, {}, env).status, 0);
    }

    void twoFactorCodesFromStdin() {
        ServerProcess server;
        QVERIFY(!server.addUser("tfa@example.com", "password2").isEmpty());
        const QString secret = server.enableTwoFactor("tfa@example.com", "password2");
        // With TOTP's usual step of 30 seconds this is the code of the next step, so the login
        // relies on the server taking a code one step early.
        const QString code =
            ServerProcess::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30);
        secretsSeen << code.toUtf8();
        // Three lines of input serve one run: the password, a wrong code and the right one. The
        // refused code must lead to another try and not end the login.
        const Run login = cli({"--api", server.url(), "login", "tfa@example.com"},
                              "password2\n000000\n" + code.toUtf8() + "\n");
        QCOMPARE(login.status, 0);
        QVERIFY(login.err.contains("That code didn't work."));
        QVERIFY(login.out.startsWith("Account Type:"));

        const Run noCode = cli({"--api", server.url(), "login", "tfa@example.com"}, "password2\n");
        QCOMPARE(noCode.status, 1);
    }

    void uploadFailures_data() {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("too large") << QStringList{"--max-upload-mb", "1"} << "big.txt"
                                   << QByteArray("That file is too large for your quonk server.");
        QTest::newRow("type") << QStringList{"--accept-types", "png"} << "a.exe"
                              << QByteArray("That file type isn't accepted by your quonk server.");
    }
    void uploadFailures() {
        QFETCH(QStringList, serverArgs);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, message);
        ServerProcess server(serverArgs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUONK_API_KEY", server.addUser("f@example.com", "password3"));
        const QString path = file(fileName, QByteArray(2 << 20, 'x'));
        // The path is given twice, yet the exact comparison of the error text below allows its
        // message only once.
        const Run up = cli({"--api", server.url(), "up", path, path}, {}, env);
        QCOMPARE(up.status, 1);
        QVERIFY(up.out.isEmpty());
        QCOMPARE(up.err, path.toUtf8() + ": " + message + "\n");
    }

    // What a hostile or broken server answers never reaches the terminal as
    // control characters, links other than http(s) are not printed, and every
    // refusal ends with a non-zero status.
    void serverTextAndRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray refused = "Authentication failure: the server refused the API key\n";
        const QByteArray notWeb = "the server gave a link that is not an http or https address: ";
        QTest::newRow("history with escapes")
            << QStringList{"history"} << 200
            << QByteArray("0\n7,2024-01-01 \x1b[31m10:00\x1b[0m\t,http://s/a,"
                          "na\x1b]0;title\x07m\x7f\x01\xc2\x9b"
                          "2Je\x1b"
                          "c.txt,3,9\n")
            << 0 << QByteArray("7\t2024-01-01 10:00\t3\t9\thttp://s/a\tname.txt\n") << QByteArray();
        QTest::newRow("history with other links")
            << QStringList{"history"} << 200
            << QByteArray("0\n1,t,javascript:alert(1),f,1,1\n2,t,http://s/b,g,1,1\n"
                          "3,t,http://s/\x1b[2J,h,1,1\n")
            << 1 << QByteArray("2\tt\t1\t1\thttp://s/b\tg\n")
            << "upload 1: " + notWeb + "javascript:alert(1)\nupload 3: " + notWeb + "http://s/\n";
        QTest::newRow("history with bidi controls")
            << QStringList{"history"} << 200
            << QByteArray("0\n7,t,http://s/a,invoice\xe2\x80\xaegnp.exe,1,1\n") << 0
            << QByteArray("7\tt\t1\t1\thttp://s/a\tinvoicegnp.exe\n") << QByteArray();
        QTest::newRow("history refused")
            << QStringList{"history"} << 200 << QByteArray("-1\n") << 1 << QByteArray() << refused;
        QTest::newRow("delete refused") << QStringList{"delete", "5"} << 200 << QByteArray("-1")
                                        << 1 << QByteArray() << refused;
        QTest::newRow("upload with another link")
            << QStringList{"up", "FILE"} << 200 << QByteArray("0,file:///etc/passwd,1,1") << 1
            << QByteArray() << "FILE: " + notWeb + "file:///etc/passwd\n";
        QTest::newRow("upload refused") << QStringList{"up", "FILE"} << 200 << QByteArray("-1") << 1
                                        << QByteArray() << "FILE: " + refused;
        QTest::newRow("unexpected login reply")
            << QStringList{"login", "a@b.c"} << 200 << QByteArray("\x1b[2Jgarbage\x07") << 1
            << QByteArray()
            << QByteArray("Connection with server went wrong.  Please check your connection and "
                          "try again.\n\nUnexpected response from server: garbage\n");
        QTest::newRow("web login") << QStringList{"web-login"} << 200 << QByteArray("t0k\n") << 0
                                   << QByteArray("/login/go/?t=t0k\n") << QByteArray();
        QTest::newRow("web login refused")
            << QStringList{"web-login"} << 200 << QByteArray("-1") << 1 << QByteArray() << refused;
        QTest::newRow("web login unknown to the server")
            << QStringList{"web-login"} << 404 << QByteArray() << 1 << QByteArray()
            << QByteArray("This quonk server can't make web-login links.\n");
    }
    void serverTextAndRefusals() {
        QFETCH(QStringList, args);
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        ScriptedServer server([&](auto&) { return ScriptedServer::reply(httpStatus, reply); });
        const QString path = file("upload.txt", "bytes");
        args.replaceInStrings("FILE", path);
        err.replace("FILE", path.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUONK_API_KEY", "K");
        const Run run = cli(QStringList{"--api", server.url()} + args, "password\n", env);
        QCOMPARE(run.err, err);
        QVERIFY2(run.out.endsWith(out), run.out.constData());
        QCOMPARE(run.status, status);
    }

    // The image goes to a file or a pipe; a terminal would act on whatever bytes the server
    // sent.
    void thumbnailNeverReachesATerminal() {
        const QByteArray image = "\x1b]0;pwned\x07\x1b[2J";
        ScriptedServer server([&](auto&) { return ScriptedServer::reply(200, image.toBase64()); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUONK_API_KEY", "K");
        const Run piped = cli({"--api", server.url(), "thumbnail", "1"}, {}, env);
        QCOMPARE(piped.status, 0);
        QCOMPARE(piped.out, image);

        QProcess terminal;
        terminal.setProcessEnvironment(env);
        terminal.start(
            "script",
            {"-qec", QUONK_BINARY_DIR "/quonk-cli/quonk-cli --api " + server.url() + " thumbnail 1",
             "/dev/null"});
        QVERIFY(QTest::qWaitFor([&] { return terminal.state() == QProcess::NotRunning; }, 30000));
        const QByteArray shown = terminal.readAll();
        QCOMPARE(terminal.exitCode(), 1);
        QVERIFY2(shown.contains("not writing an image to a terminal"), shown.constData());
        QVERIFY(!shown.contains("pwned"));
    }

    void loginFailsWhenTheKeyIsNotStored() {
        ScriptedServer server([](auto&) { return ScriptedServer::reply(200, "2,NEWKEY,Never,0"); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child gets the dead bus address: the server accepts the login, but the key
        // cannot be stored. Standard output must then stay empty, so that a script does not take
        // the login for done.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        const Run run = cli({"--api", server.url(), "login", "a@b.c"}, "password\n", env);
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.endsWith("Logged in, but the API key couldn't be stored in the desktop's "
                                  "credential store (Secret Service), so the login won't last.\n"),
                 run.err.constData());
    }

    // Real-shaped custom uploader files, one per body kind and syntax, each
    // against a host on loopback that checks the request and answers as
    // such a host does.
    void customUploaders_data() {
        QTest::addColumn<QString>("uploader");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArrayList>("body");
        // The host's answer, HOST written for its address.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("replyHeaders");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("link");
        const QByteArray json = "Content-Type: application/json\r\n";
        QTest::newRow("multipart, JSON reply, bracketed path")
            << "multipart-json.sxcu"
            << "shot.png" << png << QByteArray() << QByteArray("POST /api/upload")
            << QByteArrayList{"Authorization: k-zz9-secret-token", "X-Format: random",
                              "Content-Type: multipart/form-data; boundary="}
            << QByteArrayList{"name=\"expiry\"\r\n\r\nnever\r\n",
                              "name=\"file\"; filename=\"shot.png\"\r\nContent-Type: "
                              "image/png\r\n\r\n" +
                                  png + "\r\n"}
            << 200 << json
            << QByteArray("{\"files\":[{\"url\":\"http://HOST/u/abc.png\",\"thumb\":"
                          "\"http://HOST/t/abc.png\",\"delete\":\"http://HOST/d/abc\"}]}")
            << QByteArray("http://HOST/u/abc.png");
        QTest::newRow("older syntax, byte order mark, no Body")
            << "older-multipart.sxcu"
            << "shot.png" << png << QByteArray() << QByteArray("POST /upload.php")
            << QByteArrayList{}
            << QByteArrayList{"name=\"key\"\r\n\r\nolder-key-7781\r\n",
                              "name=\"image\"; filename=\"shot.png\""}
            << 200 << json
            << QByteArray("{\"data\":{\"link\":\"http://HOST/i/x.png\",\"deletehash\":"
                          "\"d1\"},\"success\":true}")
            << QByteArray("http://HOST/i/x.png");
        QTest::newRow("binary PUT, query parameter, Location header")
            << "binary-put.sxcu"
            << "notes.pdf" << QByteArray("%PDF-1.4 tiny") << QByteArray()
            << QByteArray("PUT /files/notes.pdf?token=put-token-4417")
            << QByteArrayList{"X-Api-Key: put-api-key-9012", "Content-Type: application/pdf"}
            << QByteArrayList{"%PDF-1.4 tiny"} << 201
            << QByteArray("Location: http://HOST/f/notes.pdf\r\n") << QByteArray("created")
            << QByteArray("http://HOST/f/notes.pdf");
        QTest::newRow("form body, select, regex group")
            << "form-text-regex.sxcu"
            << "note.txt" << QByteArray("hello & good=bye") << QByteArray("2\n")
            << QByteArray("POST /paste")
            << QByteArrayList{"Content-Type: application/x-www-form-urlencoded"}
            << QByteArrayList{"content=hello%20%26%20good%3Dbye", "expiry=1w", "title=note.txt"}
            << 200 << QByteArray()
            << QByteArray("<p>Saved: <a href=\"http://HOST/p/77\">open</a> "
                          "(raw/77)</p>")
            << QByteArray("http://HOST/p/77");
        QTest::newRow("JSON body, prompt, older json path")
            << "json-shortener.sxcu" << QString() << QByteArray("https://example.com/l?q=\"x\"")
            << QByteArray("tok-123\n") << QByteArray("POST /api/v1/shorten")
            << QByteArrayList{"Authorization: Bearer tok-123", "Content-Type: application/json"}
            << QByteArrayList{"\"url\": \"https://example.com/l?q=\\\"x\\\"\",\n"} << 200 << json
            << QByteArray("{\"result\":{\"short\":\"http://HOST/s/1\"}}")
            << QByteArray("http://HOST/s/1");
        QTest::newRow("XML body, XPath")
            << "xml-text.sxcu"
            << "a<b>.txt" << QByteArray("1 < 2 & 3") << QByteArray()
            << QByteArray("POST /xml/paste") << QByteArrayList{"Content-Type: application/xml"}
            << QByteArrayList{"<name>a&lt;b&gt;.txt</name><text>1 &lt; 2 &amp; 3</text>"} << 200
            << QByteArray("Content-Type: application/xml\r\n")
            << QByteArray("<response><link delete=\"http://HOST/x/del\">"
                          "http://HOST/x/1</link></response>")
            << QByteArray("http://HOST/x/1");
        QTest::newRow("GET, parameters, whole reply is the link")
            << "get-shortener.sxcu" << QString() << QByteArray("https://example.com/?a=1&b=2")
            << QByteArray()
            << QByteArray(
                   "GET /create.php?format=simple&url=https%3A%2F%2Fexample.com%2F%3Fa%3D1%26b%3D2")
            << QByteArrayList{} << QByteArrayList{} << 200 << QByteArray()
            << QByteArray("http://HOST/g/2\n") << QByteArray("http://HOST/g/2");
        QTest::newRow("PATCH, redirection, responseurl, base64")
            << "patch-redirect.sxcu"
            << "shot.png" << png << QByteArray("2\npw-5521\n") << QByteArray("PATCH /us/upload")
            << QByteArrayList{"Authorization: Basic " + QByteArray("ann:pw-5521").toBase64()}
            << QByteArrayList{"name=\"upload\"; filename=\"shot.png\""} << 307
            << QByteArray("Location: /i/abc.png\r\n") << QByteArray()
            << QByteArray("http://HOST/i/abc.png");
    }

    void customUploaders() {
        QFETCH(QString, uploader);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, answers);
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArrayList, body);
        QFETCH(int, status);
        QFETCH(QByteArray, replyHeaders);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, link);
        QByteArray host;
        ScriptedServer server([&](const ScriptedServer::Request& r) {
            // Where the redirecting host sends the upload again.
            if (r.target.startsWith("/i/") && r.method == "PATCH") {
                return ScriptedServer::reply(200, "stored");
            }
            return ScriptedServer::reply(status, QByteArray(reply).replace("HOST", host),
                                         QByteArray(replyHeaders).replace("HOST", host));
        });
        host = QUrl(server.url()).authority().toUtf8();
        const QString argument =
            fileName.isEmpty() ? QString::fromUtf8(content) : file(fileName, content);
        const Run run =
            cli({"up", "--uploader", fixture(uploader, server.url()), argument}, answers);
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(run.out, link.replace("HOST", host) + "\n");
        const ScriptedServer::Request& sent = server.requests.first();
        QCOMPARE(sent.method + ' ' + sent.target, request);
        for (const QByteArray& header : headers) {
            const QByteArray name = header.left(header.indexOf(':'));
            QVERIFY2((name + ": " + sent.header(name)).startsWith(header),
                     sent.header(name).constData());
        }
        for (const QByteArray& part : body) {
            QVERIFY2(sent.body.contains(part), sent.body.constData());
        }
        QVERIFY(sent.header("User-Agent").startsWith("quonk"));
    }

    // A failing host is reported with its status and the start of its reply,
    // with the uploader's key cut out.
    void customUploaderFailures_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("refused, host's error message")
            << ScriptedServer::reply(401, "{\"error\":\"Invalid token k-zz9-secret-token\"}")
            << QByteArray("The host replied with HTTP status 401: Invalid token …");
        QTest::newRow("no link") << ScriptedServer::reply(200, "{\"files\":[]}")
                                 << QByteArray(
                                        "The host's reply holds no link (the reply has nothing at "
                                        "“files[0].url”): {\"files\":[]}");
        QTest::newRow("html error page")
            << ScriptedServer::reply(502, "<html><head><title>502</title></head><body><h1>Bad "
                                          "Gateway</h1></body></html>")
            << QByteArray("The host replied with HTTP status 502: Bad Gateway");
    }

    void customUploaderFailures() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, error);
        ScriptedServer server([&](auto&) { return reply; });
        const QString path = file("shot.png", png);
        const Run run =
            cli({"up", "--uploader", fixture("multipart-json.sxcu", server.url()), path, path});
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err, path.toUtf8() + ": " + error + "\n");
        QCOMPARE(server.requests.size(), 1);
    }

    void uploaderStore() {
        QTemporaryDir config;
        const QProcessEnvironment env = ownConfig(config.path());
        ScriptedServer server([](const ScriptedServer::Request& r) {
            return ScriptedServer::reply(200,
                                         "{\"files\":[{\"url\":\"http://h" + r.target + "/1\"}]}");
        });
        const QString good = fixture("multipart-json.sxcu", server.url());
        const QString bad = file("bad.sxcu", "{\"RequestURL\":\"https://h/\",\"Body\":\"Form\"}");

        const Run refused = cli({"uploaders", "import", bad}, {}, env);
        QCOMPARE(refused.status, 1);
        QCOMPARE(refused.err, bad.toUtf8() + ": Body: “Form” is not None, MultipartFormData, "
                                             "FormURLEncoded, JSON, XML or Binary\n");
        QVERIFY(!QDir(config.filePath("quonk/uploaders")).exists());

        const Run imported = cli({"uploaders", "import", good}, {}, env);
        QCOMPARE(imported.out, "Imported Multipart JSON host (image,file)\n");
        QCOMPARE(QFile(config.filePath("quonk/uploaders")).permissions() & 0x0077, 0);
        QCOMPARE(cli({"uploaders", "import", good}, {}, env).out,
                 "Replaced Multipart JSON host (image,file)\n");
        QCOMPARE(cli({"uploaders", "list"}, {}, env).out,
                 "quonk\timage,file,text\timage,file,text\nMultipart JSON host\timage,file\t-\n");

        QCOMPARE(cli({"uploaders", "use", "Multipart JSON host"}, {}, env).status, 0);
        QCOMPARE(cli({"uploaders", "use", "Multipart JSON host", "--kind", "text"}, {}, env).status,
                 0);
        QCOMPARE(cli({"uploaders", "use", "quonk", "--kind=file"}, {}, env).status, 0);
        QCOMPARE(cli({"uploaders", "list"}, {}, env).out,
                 "quonk\timage,file,text\tfile\nMultipart JSON host\timage,file\timage,text\n");

        const Run up =
            cli({"up", "--uploader", "Multipart JSON host", file("a.png", png)}, {}, env);
        QCOMPARE(up.out, "http://h/api/upload/1\n");

        QCOMPARE(cli({"uploaders", "remove", "Multipart JSON host"}, {}, env).status, 0);
        QCOMPARE(cli({"uploaders", "list"}, {}, env).out,
                 "quonk\timage,file,text\timage,file,text\n");
        const Run gone = cli({"uploaders", "remove", "Multipart JSON host"}, {}, env);
        QCOMPARE(gone.status, 1);
        QCOMPARE(gone.err, "no custom uploader named Multipart JSON host\n");
    }

    // quonk-server's own files, from the admin command and from the account page, import
    // without a word and upload to the account; a revoked one fails without showing its token.
    void serverUploaderFiles() {
        ServerProcess server;
        const QString email = "sxcu@example.com";
        QVERIFY(!server.addUser(email, "password1").isEmpty());
        QVERIFY(server.admin({"--public-url", server.url(), "user", "uploader", email, "cli box"}));
        const QByteArray adminFile = server.adminOutput().toUtf8();
        const auto tokenOf = [](const QByteArray& file) {
            return QJsonDocument::fromJson(file)["Arguments"]["k"].toString().toUtf8();
        };
        secretsSeen << tokenOf(adminFile);
        Http http(server.url());
        const Run up =
            cli({"up", "--uploader", file("server.sxcu", adminFile), file("a.png", png)});
        QVERIFY2(up.status == 0, up.err.constData());
        QVERIFY(up.out.startsWith(server.url().toUtf8() + "/"));
        QCOMPARE(http.get(QUrl(QString::fromUtf8(up.out.trimmed())).path()).body, png);

        Http browser(server.url());
        const auto csrfOf = [](const QByteArray& page) {
            return QRegularExpression("name=\"csrf\" value=\"([^\"]+)\"")
                .match(QString::fromUtf8(page))
                .captured(1);
        };
        const QString loginCsrf = csrfOf(browser.get("/login.html").body);
        QCOMPARE(browser
                     .post("/login.html",
                           {{"csrf", loginCsrf}, {"email", email}, {"password", "password1"}})
                     .status,
                 303);
        const QString csrf = csrfOf(browser.get("/account").body);
        const QByteArray webFile =
            browser.post("/account/uploader", {{"csrf", csrf}, {"device", "web box"}}).body;
        secretsSeen << tokenOf(webFile);
        QTemporaryDir config;
        const QProcessEnvironment env = ownConfig(config.path());
        const QString name = QUrl(server.url()).authority() + " (web box)";
        const Run imported = cli({"uploaders", "import", file("web.sxcu", webFile)}, {}, env);
        QCOMPARE(imported.status, 0);
        QCOMPARE(imported.out, "Imported " + name.toUtf8() + " (image,text,file)\n");
        QCOMPARE(imported.err, QByteArray());
        const QString notes = file("notes.txt", "some notes\n");
        const Run text = cli({"up", "--uploader", name, notes}, {}, env);
        QVERIFY2(text.status == 0, text.err.constData());
        QCOMPARE(http.get(QUrl(QString::fromUtf8(text.out.trimmed())).path()).body,
                 QByteArray("some notes\n"));
        const QByteArray history = http.post("/api/hist", {{"k", server.apiKey(email)}}).body;
        QCOMPARE(history.count('\n'), 3);

        const QString id = QRegularExpression("name=\"id\" value=\"(\\d+)\"")
                               .match(QString::fromUtf8(browser.get("/account").body))
                               .captured(1);
        QCOMPARE(browser.post("/account/uploader/revoke", {{"csrf", csrf}, {"id", id}}).status,
                 303);
        const Run revoked = cli({"up", "--uploader", name, notes}, {}, env);
        QCOMPARE(revoked.status, 1);
        QCOMPARE(revoked.err, notes.toUtf8() + ": The host's reply holds no link (RegexList entry "
                                               "1 does not match the reply): -1\n");
    }

    // A terminal client on a server or in CI has no display stack to load.
    void loadsNoDisplayLibraries() {
        QProcess ldd;
        ldd.start("ldd", {QUONK_BINARY_DIR "/quonk-cli/quonk-cli"});
        QVERIFY(ldd.waitForFinished());
        const QByteArray libraries = ldd.readAllStandardOutput();
        QVERIFY(libraries.contains("libQt6Core"));
        for (const char* display : {"libQt6Gui", "libX11", "libxcb", "libwayland", "libGL"})
            QVERIFY2(!libraries.contains(display), libraries.constData());
    }

    void badInvocations_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("bad server") << QStringList{"--api", "http://a b", "latest-build"} << 1
                                    << QByteArray("http://a b isn't a valid server address.\n");
        QTest::newRow("unreachable") << QStringList{"--api", "http://127.0.0.1:9", "latest-build"}
                                     << 1 << QByteArray("Connection refused\n");
        QTest::newRow("no command")
            << QStringList{} << 2 << QByteArray("quonk-cli: no command given\n");
        QTest::newRow("bad id") << QStringList{"delete", "x1"} << 1
                                << QByteArray("not an upload id: x1\n");
        QTest::newRow("missing file")
            << QStringList{"up", "/nonexistent/file"} << 1 << QByteArray("/nonexistent/file: ");
        QTest::newRow("kind without use")
            << QStringList{"up", "--kind", "image", "f"} << 2
            << QByteArray("quonk-cli: --kind goes with uploaders use only\n");
        QTest::newRow("bad kind") << QStringList{"uploaders", "use", "x", "--kind", "video"} << 2
                                  << QByteArray("quonk-cli: --kind is image, file, text or url\n");
        QTest::newRow("unknown uploader") << QStringList{"up", "--uploader", "nobody", "f"} << 1
                                          << QByteArray("no custom uploader named nobody\n");
    }
    void badInvocations() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        const Run run = cli(args);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.startsWith(error), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_Cli.moc"
