// quonk-cli as a script uses it: the real binary against a real quonk-server,
// with the login kept in a real gnome-keyring on the test's private bus.
#include "KeyringProcess.h"
#include "ScriptedServer.h"
#include "ServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

// A login can outlast its test, since the keyring is shared: twoFactorCodesFromStdin does not log
// out. Tests that need a given key pass QUONK_API_KEY to the child.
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
    void initTestCase() { QVERIFY(keyring.start()); }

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
        // Out of the name go the title sequence up to \x07, the bytes 7f and 01, \xc2\x9b with 2J,
        // and ESC c, which leaves na, m, e and .txt. The literal is split after \x9b and \x1b
        // because a hex escape would swallow the hex digits 2 and c that follow. In the output,
        // link and name move behind the two numbers.
        QTest::newRow("history with escapes")
            << QStringList{"history"} << 200
            << QByteArray("0\n7,2024-01-01 \x1b[31m10:00\x1b[0m\t,http://s/a,"
                          "na\x1b]0;title\x07m\x7f\x01\xc2\x9b"
                          "2Je\x1b"
                          "c.txt,3,9\n")
            << 0 << QByteArray("7\t2024-01-01 10:00\t3\t9\thttp://s/a\tname.txt\n") << QByteArray();
        // A bad link does not hide the good row, but the status is still 1. Upload 3 does begin
        // with http and is refused for the escape sequence in it; the message shows the link with
        // that sequence removed.
        QTest::newRow("history with other links")
            << QStringList{"history"} << 200
            << QByteArray("0\n1,t,javascript:alert(1),f,1,1\n2,t,http://s/b,g,1,1\n"
                          "3,t,http://s/\x1b[2J,h,1,1\n")
            << 1 << QByteArray("2\tt\t1\t1\thttp://s/b\tg\n")
            << "upload 1: " + notWeb + "javascript:alert(1)\nupload 3: " + notWeb + "http://s/\n";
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
        // The line break after the token must not end up in the link. The server's address is
        // known only at run time, so the table holds just the end of the output.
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
        // FILE in the table is filled in here, in the arguments and the expected error alike,
        // because the temporary directory's path is not known beforehand.
        args.replaceInStrings("FILE", path);
        err.replace("FILE", path.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUONK_API_KEY", "K");
        const Run run = cli(QStringList{"--api", server.url()} + args, "password\n", env);
        QCOMPARE(run.err, err);
        QVERIFY2(run.out.endsWith(out), run.out.constData());
        QCOMPARE(run.status, status);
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

    void badInvocations_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("bad server") << QStringList{"--api", "http://a b", "latest-build"} << 1
                                    << QByteArray("http://a b isn't a valid server address.\n");
        QTest::newRow("unreachable") << QStringList{"--api", "http://127.0.0.1:9", "latest-build"}
                                     << 1 << QByteArray("Connection refused\n");
        // Status 2 marks wrong usage; the other rows, where a command was given, end with 1.
        QTest::newRow("no command")
            << QStringList{} << 2 << QByteArray("quonk-cli: no command given\n");
        QTest::newRow("bad id") << QStringList{"delete", "x1"} << 1
                                << QByteArray("not an upload id: x1\n");
        QTest::newRow("missing file")
            << QStringList{"up", "/nonexistent/file"} << 1 << QByteArray("/nonexistent/file: ");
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
