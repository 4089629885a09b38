/*
 * Registers global shortcuts with the desktop portal as one set per session. grab() and release()
 * edit m_wanted and schedule a commit(), which closes the old session, opens a new one, asks what
 * the portal bound and publishes the keys. A commit() waits on the bus several times, so a newer
 * one can overtake it; m_generation tells the older one to stop. Signals from the portal count
 * only when they carry the path in m_session.
 */
#include "quonk/platform/wayland/PortalHotkeyBackend.h"

#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/platform/wayland/BoundKeyText.h"
#include "quonk/platform/wayland/KeyTriggers.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>
#include <chrono>
#include <optional>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The same token every run: the desktop files the user's keys under it.
const QString sessionToken = QStringLiteral("quonk");
// A portal that never answers: the request is closed after this.
constexpr std::chrono::seconds answerTimeout{60};

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The field order is the wire format, a string and then a map, and must match the reading operator
// below.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Ids without a label never get here, since grab() refuses them. The label's name serves as the
// portal's shortcut id, which listed() and onActivated() map back.
QList<PortalShortcut> portalShortcuts(const HotkeyLabels& labels,
                                      const QHash<quint32, QString>& triggers) {
    QList<PortalShortcut> shortcuts;
    for (auto it = triggers.cbegin(); it != triggers.cend(); ++it) {
        const HotkeyLabel label = labels.value(it.key());
        shortcuts.append({label.name,
                          {{QStringLiteral("description"), label.description},
                           {QStringLiteral("preferred_trigger"), it.value()}}});
    }
    return shortcuts;
}

// The one log line of a request or a commit that failed.
void logUnbound(const QStringList& names, uint response) {
    qCWarning(logger, "The GlobalShortcuts portal did not bind %s (response %u)",
              qUtf8Printable(names.join(QStringLiteral(", "))), response);
}

void logFailedRequest(const QString& method, const QString& reason) {
    qCWarning(logger, "GlobalShortcuts %s failed: %s", qUtf8Printable(method),
              qUtf8Printable(reason));
}

} // namespace

// Has to stand outside the unnamed namespace and before sessionOptions(), whose
// QVariant::fromValue() needs the declaration.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QVariantMap sessionOptions(const QList<PortalShortcut>& shortcuts) {
    return {{QStringLiteral("session_handle_token"), sessionToken},
            {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
}

} // namespace

// The Response of one portal request, kept if it comes before anyone waits.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    // Empty until the signal arrives, which is how request() tells an answer from a timeout.
    std::optional<std::pair<uint, QVariantMap>> answer;

public slots:
    void Response(uint response, const QVariantMap& results) {
        // Stored before the signal goes out, because request() reads it as soon as it resumes.
        answer = std::pair(response, results);
        emit answered();
    }

signals:
    void answered();
};

PortalHotkeyBackend::PortalHotkeyBackend(HotkeyLabels labels, QObject* parent)
    : HotkeyBackend(parent), m_labels(std::move(labels)) {
    // QtDBus can marshal these types only once they are registered, so this comes before any
    // request.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // The subscription outlives single sessions; the slots compare the session path themselves.
    QDBusConnection::sessionBus().connect(service, desktopPath, shortcutsInterface,
                                          QStringLiteral("Activated"), this,
                                          SLOT(onActivated(QDBusMessage)));
    // Keys the user changed in the desktop's settings.
    QDBusConnection::sessionBus().connect(service, desktopPath, shortcutsInterface,
                                          QStringLiteral("ShortcutsChanged"), this,
                                          SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalHotkeyBackend::~PortalHotkeyBackend() {
    closeSession();
}

// Zero means the shortcut was collected, not that it is bound. If the portal turns it down,
// refused() reports the id later. A second grab() of an id replaces its trigger.
int PortalHotkeyBackend::grab(quint32 id, Shortcut shortcut) {
    if (!m_labels.contains(id))
        return unlabelled;
    const std::optional<QString> trigger = KeyTriggers::portal(shortcut);
    if (!trigger)
        return unknownKey;
    m_wanted.insert(id, *trigger);
    scheduleCommit();
    return 0;
}

void PortalHotkeyBackend::release(quint32 id) {
    // An id that was not held changes nothing, so the session is left alone.
    if (m_wanted.remove(id))
        scheduleCommit();
}

void PortalHotkeyBackend::scheduleCommit() {
    // A registerAll() releases and grabs everything: one session for the lot.
    if (m_commitPending)
        return;
    m_commitPending = true;
    // Zero delay runs this after the current call chain, when all grabs of a batch are in. With
    // this object as context, the timer does not fire once it is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before commit() starts, so a grab() during its waits schedules another commit
        // instead of being lost.
        m_commitPending = false;
        detach(this, "Handing the shortcuts to the GlobalShortcuts portal", commit());
    });
}

QCoro::Task<> PortalHotkeyBackend::commit() {
    // Suppose commit 4 waits for an answer when commit 5 starts: on resuming, 4 finds m_generation
    // at 5 and returns before it writes m_session or m_reported. The check is needed after every
    // co_await here.
    const quint64 generation = ++m_generation;
    // Leaves m_session empty until the new session exists, so activations in between are ignored.
    closeSession();
    m_reported.clear();
    // With nothing wanted no session is opened; publish() then empties keys().
    if (m_wanted.isEmpty()) {
        publish();
        co_return;
    }
    // A grab() during the waits can change m_wanted before its own commit runs. The copy keeps the
    // request and the later comparison on the same set.
    const QHash<quint32, QString> wanted = m_wanted;
    const QList<PortalShortcut> shortcuts = portalShortcuts(m_labels, wanted);
    const Answer created = co_await request(QStringLiteral("CreateSession"), QVariantList(),
                                            sessionOptions(shortcuts));
    if (generation != m_generation)
        co_return;
    // Every id counts as missing until the portal lists it, so a failed CreateSession refuses them
    // all.
    QList<quint32> missing = wanted.keys();
    if (created.response == 0) {
        const QVariant handle = created.results.value(QStringLiteral("session_handle"));
        // The handle is accepted as an object path or as a plain string.
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                         : handle.toString();
        // Arguments built beforehand: g++ 12 fails on braced lists inside co_await.
        QVariantList arguments;
        arguments << QVariant::fromValue(QDBusObjectPath(m_session));
        const Answer list =
            co_await request(QStringLiteral("ListShortcuts"), arguments, QVariantMap());
        if (generation != m_generation)
            co_return;
        m_reported = listed(list.results);
        // A portal that already bound everything at CreateSession needs no second request: 3
        // listed of 3 wanted skips it, 2 of 3 sends the whole set again.
        if (m_reported.size() < wanted.size()) {
            // The list already holds the session handle; this adds the shortcuts and the parent
            // window, and request() appends the options.
            arguments << QVariant::fromValue(shortcuts) << QString();
            const Answer bound =
                co_await request(QStringLiteral("BindShortcuts"), arguments, QVariantMap());
            if (generation != m_generation)
                co_return;
            // Merges into what was listed before; for an id in both, the newer description wins.
            m_reported.insert(listed(bound.results));
        }
        missing.removeIf([this](quint32 id) { return m_reported.contains(id); });
    }
    // Comes before refused(), so its receivers already see the new keys. Shortcuts that were bound
    // are published even when others are missing.
    publish();
    if (missing.isEmpty())
        co_return;
    // QHash has no fixed order; sorting keeps the log line and the signal stable.
    std::sort(missing.begin(), missing.end());
    QStringList names;
    for (const quint32 id : std::as_const(missing))
        names << m_labels[id].name;
    // This is the code of CreateSession, so 0 here means the session opened but some shortcuts
    // were not listed.
    logUnbound(names, created.response);
    emit refused(missing);
}

// Takes its arguments by value, since the coroutine outlives the caller's temporaries. A call
// error or a timeout yields a default Answer, whose response is 2, so callers see it as a failure.
QCoro::Task<PortalHotkeyBackend::Answer>
PortalHotkeyBackend::request(QString method, QVariantList arguments, QVariantMap options) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter never repeats within this object, so an overtaken commit's request cannot
    // receive the answer meant for a newer one.
    const QString token = QStringLiteral("quonk%1").arg(++m_tokens);
    const QString path = requestPath(token);
    // Listening before the call: the answer may come at once.
    PortalResponse response;
    bus.connect(service, path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &response, SLOT(Response(uint, QVariantMap)));
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, desktopPath, shortcutsInterface, method);
    call.setArguments(arguments << options);
    // The reply only confirms that the request was taken; the result comes in the Response signal.
    const QDBusMessage reply = co_await bus.asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logFailedRequest(method, reply.errorMessage());
        co_return Answer{};
    }
    // The answer may have arrived during the call above. Waiting for the signal then would last
    // until the timeout, as it is not sent twice.
    if (!response.answer)
        co_await qCoro(&response, &PortalResponse::answered, answerTimeout);
    if (!response.answer) {
        logFailedRequest(method, QStringLiteral("no answer in %1 s").arg(answerTimeout.count()));
        bus.call(QDBusMessage::createMethodCall(service, path,
                                                QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
        co_return Answer{};
    }
    co_return Answer{response.answer->first, response.answer->second};
}

void PortalHotkeyBackend::closeSession() {
    if (m_session.isEmpty())
        return;
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(service, m_session,
                                       QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
    // Cleared without waiting for the portal, so late signals of the closed session no longer
    // match.
    m_session.clear();
}

QHash<quint32, QString> PortalHotkeyBackend::listed(const QVariantMap& results) const {
    return listed(results.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
}

QHash<quint32, QString> PortalHotkeyBackend::listed(const QDBusArgument& list) const {
    QList<PortalShortcut> shortcuts;
    list >> shortcuts;
    QHash<quint32, QString> keys;
    // Turns the portal's string ids back into numbers by searching the labels; names without a
    // label are dropped.
    for (const PortalShortcut& shortcut : std::as_const(shortcuts)) {
        for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
            if (it->name == shortcut.id)
                keys.insert(
                    it.key(),
                    shortcut.properties.value(QStringLiteral("trigger_description")).toString());
        }
    }
    return keys;
}

void PortalHotkeyBackend::publish() {
    QHash<QString, QKeySequence> keys;
    for (auto it = m_reported.cbegin(); it != m_reported.cend(); ++it) {
        const QKeySequence key = BoundKeyText::keys(it.value());
        // An empty description means that no key is assigned and is no cause for a warning. A text
        // that cannot be read is logged and published as an empty key.
        if (key.isEmpty() && !it.value().isEmpty())
            qCWarning(logger, "The GlobalShortcuts portal's key \"%s\" for %s is not understood",
                      qUtf8Printable(it.value()), qUtf8Printable(m_labels[it.key()].name));
        keys.insert(m_labels[it.key()].name, key);
    }
    m_keys.set(std::move(keys));
}

QString PortalHotkeyBackend::requestPath(const QString& token) const {
    // A unique name such as ":1.42" becomes "1_42": the colon goes, and dots are not allowed in
    // object paths.
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalHotkeyBackend::onActivated(const QDBusMessage& message) {
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = message.arguments();
    // The size is checked before indexing. The empty check matters because an argument that is not
    // a path also reads as empty and would equal an unset m_session.
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session ||
        m_session.isEmpty())
        return;
    const QString shortcut = arguments[1].toString();
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        // A released shortcut stays in the session until the next commit, so m_wanted decides
        // whether it still counts.
        if (it->name == shortcut && m_wanted.contains(it.key()))
            emit pressed(it.key());
    }
}

void PortalHotkeyBackend::onShortcutsChanged(const QDBusMessage& message) {
    // ShortcutsChanged(o session_handle, a(sa{sv}) shortcuts)
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() < 2 ||
        arguments[0].value<QDBusObjectPath>().path() != m_session)
        return;
    QHash<quint32, QString> keys = listed(arguments[1].value<QDBusArgument>());
    keys.removeIf([this](const auto& entry) { return !m_wanted.contains(entry.key()); });
    // The signal's list replaces the old one as a whole; a shortcut absent from it loses its
    // published key.
    m_reported = std::move(keys);
    publish();
}

#include "PortalHotkeyBackend.moc"
