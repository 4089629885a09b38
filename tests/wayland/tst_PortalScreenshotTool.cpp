// The Screenshot portal client against a small portal service on a second
// connection of the test's own session bus, which answers as told: a picture
// file, a cancel, another ending, an error, or never.
#include "AwaitTask.h"
#include "LogCapture.h"
#include "RecordingNotificationSink.h"
#include "ScreenshotImage.h"

#include "quonk/core/Notifier.h"
#include "quonk/platform/wayland/PortalScreenshotTool.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A request object the portal exports until it answers.
class Request : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    // Set when a client calls Close and reset by Portal::Screenshot() for each new request, so it
    // speaks of the latest request only.
    bool closed = false;
public slots:
    void Close() { closed = true; }
};

} // namespace

// Answers Screenshot as `mode` says, on the request path the real portal
// uses unless `ownPath` is set.
class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // answer returns a request path and later sends a Response signal, fail replies with a D-Bus
    // error, and silent returns a path but no signal ever follows.
    enum class Mode { answer, fail, silent };

    explicit Portal(QDBusConnection bus) : m_bus(bus) {}

    Mode mode = Mode::answer;
    // Sent as the first argument of the Response signal. It is read when the timer fires, as uri
    // is, so a test must leave both alone until its awaited call has ended.
    uint response = 0;
    QString uri;
    bool ownPath = false;
    // What the latest call passed, kept even when the call is then refused, so that tests can look
    // at "interactive".
    QVariantMap options;
    // One object stands for every request and is exported anew under each call's path.
    Request request;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& given) {
        options = given;
        if (mode == Mode::fail) {
            // Once the error reply is sent, D-Bus ignores the slot's return value, so the empty
            // path below never reaches the client.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Screenshots are off"));
            return {};
        }
        // The path is built from the caller's unique bus name: ":1.42" loses its colon and becomes
        // "1_42", so with the token "t" the request lives at .../request/1_42/t. The client can
        // work out the same path and listen there before it calls.
        QString sender = message().service();
        sender.remove(u':').replace(u'.', u'_');
        const QString path =
            ownPath ? QStringLiteral("/org/freedesktop/portal/desktop/request/legacy/1")
                    : QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                          .arg(sender, given.value(QStringLiteral("handle_token")).toString());
        // registerObject() refuses a path that is in use, and the fixed legacy path would be the
        // same on every call, so whatever is there is removed first.
        m_bus.unregisterObject(path);
        request.closed = false;
        m_bus.registerObject(path, &request, QDBusConnection::ExportAllSlots);
        if (mode == Mode::answer) {
            // After the reply, as the portal does once the user is done; a
            // client learns a path of the portal's own only from the reply.
            QTimer::singleShot(ownPath ? 200 : 0, this, [this, path] {
                QDBusMessage signal =
                    QDBusMessage::createSignal(path, requestInterface, QStringLiteral("Response"));
                QVariantMap results;
                // With no uri set, the results stay empty, which is how the cancelled and
                // otherwise ended cases are sent.
                if (!uri.isEmpty())
                    results.insert(QStringLiteral("uri"), uri);
                signal << response << results;
                m_bus.send(signal);
            });
        }
        // In silent mode too the client gets a valid path, so only its own timeout can end the
        // wait.
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// Lets noPicture_data() hold a Mode in a test data column and QFETCH read it back.
Q_DECLARE_METATYPE(Portal::Mode)

class tst_PortalScreenshotTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pictureFileReadAndDeleted();
    void requestOnItsOwnPath();
    void displayCutFromTheShot();
    void noPicture_data();
    void noPicture();
    void neverAnswered();
    void noPortal();
    void outcome_data();
    void outcome();

private:
    // Looks up the connection by the name under which initTestCase() opened it, so it is of use
    // only after that has run.
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("portal")); }
    // The long default keeps a slow run from timing out; neverAnswered() passes 300 ms so that it
    // does not wait 20 seconds.
    PortalScreenshotTool tool(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    QString writePicture(QSize size);

    std::unique_ptr<Portal> m_portal;
    RecordingNotificationSink m_notifications;
    QTemporaryDir m_dir;
};

void tst_PortalScreenshotTool::initTestCase() {
    QVERIFY(m_dir.isValid());
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    QVERIFY(portalBus.isConnected());
    m_portal = std::make_unique<Portal>(portalBus);
    // The object is exported before the service name is taken, so whoever sees the name also finds
    // the object behind it.
    QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                     m_portal.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(service));
    // From here on, notifications land in m_notifications, where the tests count and read them.
    awaitTask(Notifier::shared().setUp(&m_notifications, nullptr));
}

// Qt Test runs this before every test function and every data row, so no setting leaks into the
// next. options and request need no reset here, since Screenshot() overwrites the one and reopens
// the other.
void tst_PortalScreenshotTool::init() {
    m_portal->mode = Portal::Mode::answer;
    m_portal->response = 0;
    m_portal->uri.clear();
    m_portal->ownPath = false;
    m_notifications.shown.clear();
}

PortalScreenshotTool tst_PortalScreenshotTool::tool(std::chrono::milliseconds timeout) const {
    PortalScreenshotTool::Options options;
    options.timeout = timeout;
    return PortalScreenshotTool(options);
}

// Each call writes to the same file name, so a picture must be used up before the next is written.
// Gives an empty path if saving fails.
QString tst_PortalScreenshotTool::writePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = m_dir.filePath(QStringLiteral("Screenshot.png"));
    return image.save(path) ? path : QString();
}

void tst_PortalScreenshotTool::pictureFileReadAndDeleted() {
    const QString path = writePicture(QSize(64, 32));
    m_portal->uri = QUrl::fromLocalFile(path).toString();
    // An empty rectangle asks for no cut, so the 64x32 picture must come back whole.
    const std::optional<Screenshot> picture = awaitTask(tool().display(QRect()));
    QVERIFY(picture);
    QCOMPARE(imageOf(picture).size(), QSize(64, 32));
    // The tool has to delete the file itself, and the picture checked above must not depend on it
    // any more.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_portal->options.value(QStringLiteral("interactive")).toBool(), false);
    QVERIFY(m_notifications.shown.isEmpty());

    // An area where the portal offers one: its interactive mode.
    m_portal->uri = QUrl::fromLocalFile(writePicture(QSize(10, 10))).toString();
    QVERIFY(awaitTask(tool().area()));
    QCOMPARE(m_portal->options.value(QStringLiteral("interactive")).toBool(), true);
}

void tst_PortalScreenshotTool::requestOnItsOwnPath() {
    // A portal older than handle_token answers on a path of its own.
    m_portal->ownPath = true;
    m_portal->uri = QUrl::fromLocalFile(writePicture(QSize(8, 8))).toString();
    // The client cannot work out this path from its token. The signal comes 200 ms after the
    // reply, so a picture arrives only if the client goes over to the path the reply names.
    QVERIFY(awaitTask(tool().display(QRect())));
}

void tst_PortalScreenshotTool::displayCutFromTheShot() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // QScreen gives its geometry in device-independent units, so both corner and size are
    // multiplied by the ratio: 800x600 at ratio 2 becomes 1600x1200 pixels, and the shot below is
    // then 3200x2400.
    const QRect pixels(screen->geometry().topLeft() * screen->devicePixelRatio(),
                       screen->geometry().size() * screen->devicePixelRatio());
    // A shot drawn at twice the density: the display comes back at its own.
    const QString path = writePicture(pixels.size() * 2);
    m_portal->uri = QUrl::fromLocalFile(path).toString();
    const std::optional<Screenshot> picture = awaitTask(tool().display(pixels));
    QVERIFY(picture);
    QCOMPARE(imageOf(picture).size(), pixels.size());
    QVERIFY(!QFile::exists(path));

    // A shot of this display alone goes on as the portal wrote it.
    const QString own = writePicture(pixels.size());
    QFile file(own);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read before the call, because the tool deletes the file.
    const QByteArray written = file.readAll();
    file.close();
    m_portal->uri = QUrl::fromLocalFile(own).toString();
    const std::optional<Screenshot> whole = awaitTask(tool().display(pixels));
    QVERIFY(whole);
    // Comparing bytes, not pixels, also catches a picture that was decoded and encoded again.
    QCOMPARE(whole->png, written);
    QVERIFY(!QFile::exists(own));
}

void tst_PortalScreenshotTool::noPicture_data() {
    QTest::addColumn<Portal::Mode>("mode");
    QTest::addColumn<uint>("response");
    // Text the notification must contain; empty means that the user must not be notified at all.
    QTest::addColumn<QString>("told");
    QTest::newRow("cancelled") << Portal::Mode::answer << 1u << QString();
    QTest::newRow("ended otherwise") << Portal::Mode::answer << 2u << QStringLiteral("allow it");
    // The same text that Portal sends with its error reply, so the portal's own message has to
    // reach the user.
    QTest::newRow("refused") << Portal::Mode::fail << 0u << QStringLiteral("Screenshots are off");
}

void tst_PortalScreenshotTool::noPicture() {
    QFETCH(Portal::Mode, mode);
    QFETCH(uint, response);
    QFETCH(QString, told);
    m_portal->mode = mode;
    m_portal->response = response;
    LogCapture log;
    QVERIFY(!awaitTask(tool().display(QRect())));
    // Every ending writes exactly one log line, even a cancel; only the endings the user is told
    // about must log it as critical.
    QCOMPARE(log.lines.size(), 1);
    if (told.isEmpty()) {
        QVERIFY(m_notifications.shown.isEmpty());
        return;
    }
    QCOMPARE(log.lines.first().type, QtCriticalMsg);
    QCOMPARE(m_notifications.shown.size(), 1);
    QVERIFY2(m_notifications.shown.first().body.contains(told),
             qPrintable(m_notifications.shown.first().body));
}

void tst_PortalScreenshotTool::neverAnswered() {
    m_portal->mode = Portal::Mode::silent;
    LogCapture log;
    QVERIFY(!awaitTask(tool(std::chrono::milliseconds(300)).display(QRect(0, 0, 10, 10))));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().text.contains(QStringLiteral("did not answer")),
             qPrintable(log.lines.first().text));
    // The request is closed, so that the portal drops it.
    QTRY_VERIFY(m_portal->request.closed);
    QCOMPARE(m_notifications.shown.size(), 1);
}

void tst_PortalScreenshotTool::noPortal() {
    // Only the name is given up; the object stays exported, so taking the name back restores the
    // portal completely.
    QVERIFY(bus().unregisterService(service));
    LogCapture log;
    const bool picture = bool(awaitTask(tool().area()));
    // Comes before any check, because a failing QVERIFY returns from the function at once and
    // would leave the later tests without a portal.
    QVERIFY(bus().registerService(service));
    QVERIFY(!picture);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().text.contains(
                 QStringLiteral("install the xdg-desktop-portal and xdg-desktop-portal-gnome")),
             qPrintable(log.lines.first().text));
}

void tst_PortalScreenshotTool::outcome_data() {
    using Answer = PortalRequest::Answer;
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("response");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("told");
    // The outcome travels through the table as an int and is cast back in outcome().
    const int answered = int(Answer::Outcome::answered);
    // These rows feed outcomeOf() directly, without the bus, so the files they name need not
    // exist.
    QTest::newRow("success") << answered << 0u << "file:///run/user/1/Screenshot.png"
                             << "/run/user/1/Screenshot.png" << false;
    // The percent escapes must be decoded: "%20" in the address is a space in the file name.
    QTest::newRow("success, a name to escape")
        << answered << 0u << "file:///home/ann/Pictures/Screenshot%20from%202026.png"
        << "/home/ann/Pictures/Screenshot from 2026.png" << false;
    QTest::newRow("success without a file") << answered << 0u << ""
                                            << "" << true;
    QTest::newRow("success, not a local file") << answered << 0u << "https://example.com/a.png"
                                               << "" << true;
    // The response code outranks the results: with code 1 the uri is ignored, and there is neither
    // a file nor a problem to report.
    QTest::newRow("cancelled, a file named anyway") << answered << 1u << "file:///tmp/a.png"
                                                    << "" << false;
    QTest::newRow("ended otherwise") << answered << 2u << ""
                                     << "" << true;
    QTest::newRow("a response code of the future") << answered << 3u << ""
                                                   << "" << true;
    // Code 0 means success only in an answer that arrived; here, as in the next row, it is just a
    // filler and a problem must still be reported.
    QTest::newRow("timed out") << int(Answer::Outcome::timedOut) << 0u << ""
                               << "" << true;
    QTest::newRow("failed") << int(Answer::Outcome::failed) << 0u << ""
                            << "" << true;
}

void tst_PortalScreenshotTool::outcome() {
    QFETCH(int, kind);
    QFETCH(uint, response);
    QFETCH(QString, uri);
    QFETCH(QString, file);
    QFETCH(bool, told);
    PortalRequest::Answer answer;
    answer.outcome = PortalRequest::Answer::Outcome(kind);
    answer.response = response;
    if (!uri.isEmpty())
        answer.results.insert(QStringLiteral("uri"), uri);
    const PortalScreenshotTool::Outcome outcome =
        PortalScreenshotTool::outcomeOf(answer, QStringLiteral("xdg-desktop-portal-kde"));
    QCOMPARE(outcome.file, file);
    // The wording is left open; what counts is that a problem is given exactly when the user is to
    // be told.
    QCOMPARE(!outcome.problem.isEmpty(), told);
}

// A GUI application is needed here, since displayCutFromTheShot() asks for the primary screen.
QTEST_MAIN(tst_PortalScreenshotTool)
#include "tst_PortalScreenshotTool.moc"
