// Nothing the user made is lost, with the quonk program on Xvfb: a capture
// taken while the real quonk-server is down waits in the unsent folder and is
// sent when it is retried after the server is back; a quonk killed with
// uploads queued offers all of them at its next start, and each reaches the
// server once; a file handed to a second quonk while the first is starting
// is uploaded once; a preference file that cannot be read is reported and
// quonk runs on its defaults; a login kept in a locked keyring is reported,
// kept, and read once the keyring is unlocked.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkProgram.h"
#include "ScriptedServer.h"
#include "ServerProcess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString program = QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk");

QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Built from the same XDG data folder that the child processes inherit, for example
// ~/.local/share/quonk/unsent.
QString unsentFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quonk/unsent");
}

// Each kept upload has a folder of its own. A missing unsent folder gives an empty list as well,
// so isEmpty() holds whether or not quonk removes the parent.
QStringList entries() {
    return QDir(unsentFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The upload names in the unsent folder, oldest first.
QStringList keptNames() {
    // An entry whose .unsent.json can't be opened is left out, so this list can be shorter than
    // entries().
    QStringList names;
    for (const QString& entry : entries()) {
        QFile meta(unsentFolder() + u'/' + entry + QStringLiteral("/.unsent.json"));
        if (meta.open(QIODevice::ReadOnly))
            names << QJsonDocument::fromJson(meta.readAll())["name"].toString();
    }
    return names;
}

mode_t modeOf(const QString& path) {
    // Zeroed first, so a failed stat() gives mode 0, which matches none of the modes the tests
    // expect.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits: 0100600 for a regular file becomes 0600.
    return info.st_mode & 07777;
}

QByteArray download(const QString& link) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(link)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Runs a loop of its own until the reply is finished, which lets callers use the result as a
    // plain value.
    loop.exec();
    // deleteLater() only marks the reply for the event loop, so it can still be read on the next
    // line.
    reply->deleteLater();
    return reply->readAll();
}

// The stored login is accepted; the history is empty.
QByteArray acceptedLogin(const ScriptedServer::Request& request) {
    return request.target.endsWith("/api/auth") ? "1,key-1,Never,10\n" : "0\n";
}

// `quonk --action NAME`, answered by the quonk that runs.
bool runAction(const QString& name) {
    // Waits for the helper process to end. A crash or a failed start gives a negative number, so
    // those count as false too.
    return QProcess::execute(program, {"--action", name}) == 0;
}

QDBusMessage askSecretService(const QString& interface, const QString& method,
                              const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                  QStringLiteral("/org/freedesktop/secrets"),
                                                  interface, method);
    message.setArguments(arguments);
    // A D-Bus error comes back as a message of type ErrorMessage, which is why callers look at the
    // type.
    return QDBusConnection::sessionBus().call(message);
}

// gnome-keyring's login collection, where the key is kept.
QDBusObjectPath loginCollection() {
    const QDBusMessage reply =
        askSecretService(QStringLiteral("org.freedesktop.Secret.Service"),
                         QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    // value(0) gives an invalid variant when the call failed, and so an empty path instead of a
    // read past the end.
    return reply.arguments().value(0).value<QDBusObjectPath>();
}

bool lockKeyring() {
    // Lock takes an array of object paths. Wrapping the typed list in a QVariant keeps that
    // signature; a plain QVariantList would be sent as an array of variants.
    const QDBusMessage reply =
        askSecretService(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                         {QVariant::fromValue(QList<QDBusObjectPath>{loginCollection()})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// As the desktop's unlock prompt would, with the keyring's password.
bool unlockKeyring() {
    // The "plain" algorithm sends secrets unencrypted over the bus and needs no input, hence the
    // empty string. The reply holds the algorithm's output first and the session's path second.
    const QDBusMessage session = askSecretService(
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    QDBusArgument secret;
    // The Secret Service secret is one structure with a fixed order: session path, algorithm
    // parameters, value, content type. The parameters stay empty for a plain session.
    secret.beginStructure();
    secret << session.arguments().value(1).value<QDBusObjectPath>() << QByteArray()
           << QByteArray("pass") << QStringLiteral("text/plain");
    secret.endStructure();
    const QDBusMessage reply = askSecretService(
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"),
        {QVariant::fromValue(loginCollection()), QVariant::fromValue(secret)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The mock daemon numbers notifications from 1 in the order they are shown.
void pressButton(uint notification) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("/org/freedesktop/Notifications"),
                                                  QStringLiteral("org.freedesktop.DBus.Mock"),
                                                  QStringLiteral("EmitSignal"));
    // EmitSignal takes the interface, the signal, its signature and its arguments. "us" is the
    // unsigned notification id and the action's key, each wrapped in a variant because the mock
    // expects an array of variants.
    message << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
            << QStringLiteral("us")
            << QVariantList{QVariant::fromValue(QDBusVariant(notification)),
                            QVariant::fromValue(QDBusVariant(QStringLiteral("button")))};
    QDBusConnection::sessionBus().call(message);
}

} // namespace

class tst_QuonkFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs this after each test function and each data row, also when a check failed, so
    // no quonk is left over for the next one.
    void cleanup();
    void captureWhileTheServerIsDownIsSentOnRetry();
    void killedWithUploadsQueuedLosesNone();
    void secondQuonkDuringStartUp();
    void preferenceFileThatCannotBeRead_data();
    void preferenceFileThatCannotBeRead();
    void loginInALockedKeyring();

private:
    void start(const QStringList& arguments, const QStringList& wrapper = {});

    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
};

void tst_QuonkFaults::initTestCase() {
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
}

void tst_QuonkFaults::cleanup() {
    QuonkProgram::stop(quonk);
}

void tst_QuonkFaults::start(const QStringList& arguments, const QStringList& wrapper) {
    quonk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (wrapper.isEmpty())
        quonk.start(program, arguments);
    else
        quonk.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
    QVERIFY(quonk.waitForStarted());
}

void tst_QuonkFaults::captureWhileTheServerIsDownIsSentOnRetry() {
    // The first server owns the data folder, and it stays until the end.
    ServerProcess server;
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString url = server.url();
    const QString apiKey = server.addUser(QStringLiteral("ann@example.com"), "password1");
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, url));
    // Stopped only now, because adding the user needs a running server.
    server.stop();

    start({"--action", "capture-desktop"});
    QTRY_VERIFY_WITH_TIMEOUT(daemon.shown().contains("An error occurred | Connection error"),
                             30000);
    // Read once, without polling: by the time the error is shown the capture has to be on disk
    // already.
    QCOMPARE(entries().size(), 1);
    const QString entry = unsentFolder() + u'/' + entries().first();
    // A capture can show anything on the screen, so the folders and the file are open to their
    // owner alone.
    QCOMPARE(modeOf(unsentFolder()), mode_t(0700));
    QCOMPARE(modeOf(entry), mode_t(0700));
    const QString name = keptNames().value(0);
    QVERIFY2(name.startsWith("ss ("), qPrintable(name));
    QFile kept(entry + u'/' + name);
    QCOMPARE(modeOf(kept.fileName()), mode_t(0600));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray bytes = kept.readAll();
    // The first bytes of a PNG or of a JPEG; either format will do.
    QVERIFY(bytes.startsWith("\x89PNG") || bytes.startsWith("\xff\xd8"));

    // The server comes back where it was, and "Retry All" sends the capture.
    ServerProcess back(QStringList(), server.dataDir(), url.section(u'/', 2));
    QVERIFY2(back.isRunning(), qPrintable(back.log()));
    QVERIFY(runAction(QStringLiteral("retry-unsent")));
    QTRY_VERIFY_WITH_TIMEOUT(clipboardText().startsWith(url + u'/'), 20000);
    // Polled separately, since the link can reach the clipboard before the kept copy is removed.
    QTRY_VERIFY(entries().isEmpty());
    // The kept bytes were read before the retry, so this compares what was saved with what the
    // server now hands out.
    QCOMPARE(download(clipboardText()), bytes);
}

void tst_QuonkFaults::killedWithUploadsQueuedLosesNone() {
    // The counts below are exact, so entries left by an earlier test would break them.
    QDir(unsentFolder()).removeRecursively();
    // b.txt is never answered until the quonk that sent it is gone.
    bool answerAll = false;
    // Declared before the server, whose handler refers to it and to answerAll, so both outlive the
    // server.
    QStringList answered;
    ScriptedServer server([&](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        if (!request.target.endsWith("/api/up"))
            return ScriptedServer::reply(200, acceptedLogin(request));
        // Takes the name out of the multipart body: the text after filename=" is cut at the next
        // quote, so filename="b.txt" gives b.txt.
        const QString name =
            QString::fromUtf8(request.body).section("filename=\"", 1).section(u'"', 0, 0);
        // No reply leaves the request open. That keeps b.txt in flight, with c.txt and d.txt
        // queued behind it.
        if (name == u"b.txt" && !answerAll)
            return std::nullopt;
        // Holds only uploads that got a reply. The first try of b.txt appears in server.requests
        // but not here.
        answered << name;
        return ScriptedServer::reply(200, "0,http://q.test/" + name.toUtf8() + ",1,10");
    });
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), "key-1", server.url()));
    QTemporaryDir files;
    QStringList paths;
    for (const QString name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of each round, so its contents are written out before
        // quonk starts.
        file.write(name.toUtf8());
        paths << file.fileName();
    }

    start(paths);
    // Waits for the body and not just for a connection: once b.txt has arrived, a.txt is done and
    // the rest is still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(server.requests.cbegin(), server.requests.cend(),
                                         [](const auto& r) { return r.body.contains("b.txt"); }),
                             20000);
    // SIGKILL gives quonk no chance to save anything, so what is found below was on disk before.
    quonk.kill();
    QVERIFY(quonk.waitForFinished());
    QCOMPARE(answered, QStringList{"a.txt"});
    // b.txt is kept although it was already sent, because no reply confirmed it; a.txt was
    // confirmed and is gone.
    QCOMPARE(keptNames(), QStringList({"b.txt", "c.txt", "d.txt"}));

    // Set before the new start, so the second try of b.txt gets its reply.
    answerAll = true;
    // Started without files, so the uploads can come only from the unsent folder.
    start({});
    QTRY_VERIFY_WITH_TIMEOUT(daemon.shown().contains("Unsent Uploads | 3 uploads weren't sent."),
                             20000);
    QVERIFY(runAction(QStringLiteral("retry-unsent")));
    QTRY_VERIFY_WITH_TIMEOUT(entries().isEmpty(), 20000);
    // a.txt is from the first run; the other three follow in the order they were queued, each
    // once.
    QTRY_COMPARE(answered, QStringList({"a.txt", "b.txt", "c.txt", "d.txt"}));
    // Nothing more goes out: a second retry finds nothing to send.
    QVERIFY(runAction(QStringLiteral("retry-unsent")));
    // That nothing arrives can't be polled for. A fixed pause gives a stray upload time to show
    // up.
    QTest::qWait(500);
    QCOMPARE(answered.size(), 4);
}

void tst_QuonkFaults::secondQuonkDuringStartUp() {
    QStringList answered;
    ScriptedServer server([&](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        if (!request.target.endsWith("/api/up"))
            return ScriptedServer::reply(200, acceptedLogin(request));
        answered << QString::fromUtf8(request.body).section("filename=\"", 1).section(u'"', 0, 0);
        return ScriptedServer::reply(200, "0,http://q.test/e,1,10");
    });
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), "key-1", server.url()));
    QTemporaryDir files;
    QFile file(files.filePath("e.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("e");
    // Written out explicitly, because this QFile is still alive when the second quonk reads the
    // file.
    file.close();

    // Both start at once; whichever claims quonk first runs, the other hands over and ends.
    start({});
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(program, {file.fileName()});
    QVERIFY(second.waitForStarted());
    // True when exactly one of the two has ended. While both run, or if both are gone, the sides
    // are equal and the wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(
        (quonk.state() == QProcess::NotRunning) != (second.state() == QProcess::NotRunning), 20000);
    // Either process may be the one that gives way, so the checks go through a reference to it.
    QProcess& ended = quonk.state() == QProcess::NotRunning ? quonk : second;
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    // The upload has to arrive whichever process won: the winner is either handed the file or was
    // started with it.
    QTRY_COMPARE_WITH_TIMEOUT(answered, QStringList{"e.txt"}, 20000);
    QTRY_VERIFY(entries().isEmpty());
    // cleanup() stops only the member quonk, while the survivor may be this one.
    QuonkProgram::stop(second);
}

void tst_QuonkFaults::preferenceFileThatCannotBeRead_data() {
    // "fault" selects how the path is prepared; "problem" is the text expected right after the
    // path in the notification.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("problem");
    QTest::newRow("damaged") << "damaged"
                             << " is damaged";
    QTest::newRow("a folder") << "folder"
                              << " is a folder";
    QTest::newRow("unreadable") << "unreadable"
                                << ": Permission denied";
}

void tst_QuonkFaults::preferenceFileThatCannotBeRead() {
    QFETCH(QString, fault);
    QFETCH(QString, problem);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/quonk/quonk.conf");
    // Clears whatever is at the path: remove() deletes a file and rmdir() an empty folder, and the
    // call that doesn't fit just returns false.
    QFile::remove(path);
    QDir().rmdir(path);
    QStringList wrapper;
    if (fault == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two good lines, then a NUL, bytes that are not UTF-8 and broken syntax. The NUL is added
        // as a QByteArray because inside the literal it would end the string.
        file.write("[General]\nplaySound=false\n" + QByteArray(1, '\0') + "\xff\xfe [[[\n=\n");
        file.close();
        if (fault == u"unreadable") {
            // No permission bits at all. The contents are damaged here too, but the expected
            // message is about the open that fails first.
            QVERIFY(file.setPermissions({}));
            // Root reads any file; without these two capabilities it is held to the mode too.
            if (::geteuid() == 0)
                wrapper = QStringList{"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                      "--bounding-set=-dac_override,-dac_read_search"};
        }
    }
    start({}, wrapper);
    // For the folder row this reads "... its settings (.../quonk/quonk.conf is a folder), so it
    // uses ...".
    const QString told = QStringLiteral("An error occurred | quonk couldn't read its settings (") +
                         path + problem + QStringLiteral("), so it uses the defaults for them.");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.shown().contains(told), 20000);
    // The notification alone doesn't show that quonk goes on, so it gets a moment in which it
    // could still end.
    QTest::qWait(300);
    QCOMPARE(quonk.state(), QProcess::Running);
    // Stopped before the path is cleared, so a quonk that writes settings while ending can't leave
    // a file behind for the next row.
    QuonkProgram::stop(quonk);
    QFile::remove(path);
    QDir().rmdir(path);
}

void tst_QuonkFaults::loginInALockedKeyring() {
    ScriptedServer server([](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        return ScriptedServer::reply(200, acceptedLogin(request));
    });
    // True once a request carries the stored key, which quonk can know only from the keyring. It
    // differs from the key in the scripted login reply, so the two can't be confused.
    const auto keyUsed = [&server] {
        return std::any_of(server.requests.cbegin(), server.requests.cend(),
                           [](const auto& r) { return r.body.contains("key-locked"); });
    };
    QVERIFY(
        QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), "key-locked", server.url()));
    // Locked after the login is stored and before quonk starts, so its first read already meets a
    // locked collection.
    QVERIFY(lockKeyring());

    start({});
    const QString told = QStringLiteral(
        "Keyring Locked | quonk couldn't read your saved login because your keyring is locked. "
        "Unlock it to stay logged in; nothing was deleted.");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.shown().contains(told), 20000);
    // quonk keeps answering, and never logs out what it could not read.
    QVERIFY(runAction(QStringLiteral("retry-unsent")));
    QCOMPARE(quonk.state(), QProcess::Running);
    // Checked before unlocking, so a key seen later must have been read after the button was
    // pressed.
    QVERIFY(!keyUsed());

    QVERIFY(unlockKeyring());
    // Turns a list position, counted from 0, into a notification id, counted from 1: index 4 is id
    // 5. The daemon is shared by the whole class, so earlier tests' notifications count too, and
    // the last match belongs to this quonk.
    pressButton(daemon.shown().lastIndexOf(told) + 1);
    QTRY_VERIFY_WITH_TIMEOUT(keyUsed(), 20000);
}

QTEST_MAIN(tst_QuonkFaults)
#include "tst_QuonkFaults.moc"
