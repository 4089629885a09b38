// GNOME's screenshot permission as the real permission store
// (xdg-permission-store, started here on the test's own bus) keeps it.
#include "quonk/platform/wayland/PermissionStoreScreenAccess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

namespace {

// Serves as bus name and interface name in answer(), and as the name initTestCase() waits for.
const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");

// The call blocks until the store replies, so the checks that follow already meet the new value;
// an error reply gives false and fails the QVERIFY around it. The list replaces what was stored,
// so "yes" overwrites an earlier "no".
bool answer(const QString& value) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store,
        QStringLiteral("SetPermission"));
    set << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString()
        << QStringList{value};
    return QDBusConnection::sessionBus().call(set).type() == QDBusMessage::ReplyMessage;
}

} // namespace

class tst_PermissionStoreScreenAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void storedAnswers();
    void cleanupTestCase();

private:
    QProcess m_store;
};

void tst_PermissionStoreScreenAccess::initTestCase() {
    m_store.setProcessChannelMode(QProcess::ForwardedChannels);
    m_store.start(QStringLiteral("/usr/libexec/xdg-permission-store"),
                  {QStringLiteral("--replace")});
    QVERIFY(m_store.waitForStarted());
    // A started process does not yet own its bus name, so this polls until the name appears; a
    // call sent earlier could find no store.
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(store));
}

// One access object goes through the whole sequence and each step builds on what the last one left
// in the store, so the order matters.
void tst_PermissionStoreScreenAccess::storedAnswers() {
    PermissionStoreScreenAccess access;
    // Never asked: the desktop asks during the first capture.
    QVERIFY(!access.isGranted());
    QVERIFY(access.request());

    QVERIFY(answer(QStringLiteral("no")));
    QVERIFY(!access.isGranted());
    QVERIFY(!access.request());
    QVERIFY(!access.settingsPlace().isEmpty());
    // The alert's button makes the desktop ask again.
    access.openSettingsPage();
    QVERIFY(access.request());
    // Back to the state before any answer: a request may go ahead, yet nothing is granted, so the
    // "no" is gone without a "yes" in its place.
    QVERIFY(!access.isGranted());

    QVERIFY(answer(QStringLiteral("yes")));
    QVERIFY(access.isGranted());
    QVERIFY(access.request());
    // A yes is never taken back.
    access.openSettingsPage();
    QVERIFY(access.isGranted());
}

void tst_PermissionStoreScreenAccess::cleanupTestCase() {
    m_store.terminate();
    m_store.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(tst_PermissionStoreScreenAccess)
#include "tst_PermissionStoreScreenAccess.moc"
