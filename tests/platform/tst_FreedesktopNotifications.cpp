// The notifier against a notification daemon on the test's private bus
// (python3-dbusmock's template, which records every call).
#include "LogCapture.h"
#include "RecordingLinkOpener.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Notifier.h"
#include "quonk/platform/freedesktop/FreedesktopNotifications.h"

#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>

namespace {

// The mock is controlled at the same bus name and object path as the notification service it
// plays; the interface alone tells the two apart.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

struct NotifyCall {
    QString summary;
    QString body;
    QStringList actions;
};

// Blocks until the daemon answers, so a cleared record or an emitted signal has been handled there
// before the test goes on.
QDBusMessage callMock(const QString& method, const QVariantList& args = {}) {
    auto message = QDBusMessage::createMethodCall(service, path, mockInterface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message);
}

// GetCalls answers a(tsav): time, method name, arguments.
QList<NotifyCall> notifyCalls() {
    const QDBusMessage reply = callMock(QStringLiteral("GetCalls"));
    QList<NotifyCall> calls;
    // Qt has no ready type for this nested array and hands over a QDBusArgument, which must be
    // read in the signature's order with each begin matched by its end.
    const auto answer = reply.arguments().value(0).value<QDBusArgument>();
    answer.beginArray();
    while (!answer.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList args;
        answer.beginStructure();
        answer >> time >> method >> args;
        answer.endStructure();
        // The record holds calls of other methods too. Notify's first three arguments are the
        // application name, the replaced id and the icon, so the summary is at 3, the body at 4
        // and the actions at 5.
        if (method == u"Notify")
            calls.append({args.value(3).toString(), args.value(4).toString(),
                          qdbus_cast<QStringList>(args.value(5))});
    }
    answer.endArray();
    return calls;
}

void emitAction(uint id, const QString& action) {
    // EmitSignal takes the interface, the signal, its signature and an array of variants. Here
    // "us" stands for the unsigned id and the action's key, each wrapped in a QDBusVariant to make
    // that array.
    callMock(QStringLiteral("EmitSignal"),
             {service, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
              QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(id)),
                                               QVariant::fromValue(QDBusVariant(action))})});
}

} // namespace

class tst_FreedesktopNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs slots in the order declared. This one needs the bus without a daemon, and the
    // next starts the daemon that the later ones keep using.
    void missingServiceIsOneLogLine();
    void clickOpensTheLink();
    void otherActionsAndPlainNotificationsOpenNothing();
    void cleanupTestCase();

private:
    QProcess daemon;
    FreedesktopNotifications sink;
    RecordingLinkOpener opener;
};

void tst_FreedesktopNotifications::initTestCase() {
    AppInfo::setLinkOpener(&opener);
}

void tst_FreedesktopNotifications::missingServiceIsOneLogLine() {
    LogCapture log;
    QCoro::waitFor(Notifier::shared().setUp(&sink, nullptr));
    Notifier::shared().show(QStringLiteral("quonk complete!"), QStringLiteral("nobody sees this"),
                            QStringLiteral("https://q.example/x"));
    // Gives a late message from show() time to arrive, so that a count of one means the
    // notification itself added no second line.
    QTest::qWait(200);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0].type, QtCriticalMsg);
    QVERIFY2(log.lines[0].text.startsWith(QStringLiteral("Notifications aren't available: ")),
             qPrintable(log.lines[0].text));
}

void tst_FreedesktopNotifications::clickOpensTheLink() {
    daemon.start(QStringLiteral("/usr/bin/python3"),
                 {"-m", "dbusmock", "--session", "--template", "notification_daemon", "-p",
                  R"({"capabilities": "body actions"})"});
    // Python needs a moment to start and claim the name; setting the notifier up sooner would find
    // no service again.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(service), 10000);
    LogCapture log;
    QCoro::waitFor(Notifier::shared().setUp(&sink, nullptr));
    QVERIFY(log.lines.isEmpty());

    Notifier::shared().show(QStringLiteral("quonk complete!"),
                            QStringLiteral("https://q.example/abc.png"),
                            QStringLiteral("https://q.example/abc.png"));
    // The call reaches the daemon at some time after show(), so the record is polled.
    QTRY_COMPARE(notifyCalls().size(), 1);
    const NotifyCall call = notifyCalls().constFirst();
    QCOMPARE(call.summary, QStringLiteral("quonk complete!"));
    QCOMPARE(call.body, QStringLiteral("https://q.example/abc.png"));
    // Actions are a flat list of keys and labels in turn. The key "default" is the one sent for a
    // click on the notification itself.
    QCOMPARE(call.actions.value(0), QStringLiteral("default"));

    // The daemon numbers its notifications from 1, and the one from the earlier test never reached
    // it.
    emitAction(1, QStringLiteral("default"));
    QTRY_COMPARE(opener.opened, QList<QUrl>{QUrl("https://q.example/abc.png")});
}

void tst_FreedesktopNotifications::otherActionsAndPlainNotificationsOpenNothing() {
    // Empties the record but leaves the daemon's numbering alone, so the two notifications below
    // get the ids 2 and 3.
    callMock(QStringLiteral("ClearCalls"));
    opener.opened.clear();
    Notifier::shared().show(QStringLiteral("Authentication Failure"),
                            QStringLiteral("Your saved login is no longer valid."));
    Notifier::shared().show(QStringLiteral("quonk complete!"), QStringLiteral("link"),
                            QStringLiteral("https://q.example/second"));
    QTRY_COMPARE(notifyCalls().size(), 2);
    QVERIFY(notifyCalls()[0].actions.isEmpty());
    // Id 2 has no link to open, and on id 3 "dismiss" is not the click action.
    emitAction(2, QStringLiteral("default"));
    emitAction(3, QStringLiteral("dismiss"));
    // A later click on the linked notification proves the earlier signals arrived.
    emitAction(3, QStringLiteral("default"));
    // Compares the whole list: an address opened by either earlier signal would make it longer
    // than one.
    QTRY_COMPARE(opener.opened, QList<QUrl>{QUrl("https://q.example/second")});
}

void tst_FreedesktopNotifications::cleanupTestCase() {
    // The shared notifier lives on after this object, so it is given null in place of the sink, a
    // member here.
    QCoro::waitFor(Notifier::shared().setUp(nullptr, nullptr));
    daemon.terminate();
    daemon.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_FreedesktopNotifications)
#include "tst_FreedesktopNotifications.moc"
