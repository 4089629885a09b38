#include "quonk/core/Notifier.h"

#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/NotificationSink.h"
#include "quonk/core/SoundPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

Notifier& Notifier::shared() {
    static Notifier* notifier = new Notifier;
    return *notifier;
}

QCoro::Task<> Notifier::setUp(NotificationSink* sink, SoundPlayer* player) {
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    m_player = player;
    m_soundFile = successSoundFile();
    m_links.clear();
    m_buttons.clear();
    if (!m_sink)
        co_return;
    connect(m_sink, &NotificationSink::actionInvoked, this, &Notifier::onActionInvoked);
    connect(m_sink, &NotificationSink::closed, this, [this](uint id) {
        m_links.remove(id);
        m_buttons.remove(id);
    });
    if (const auto reason = co_await m_sink->unavailableReason())
        qCCritical(logger, "Notifications aren't available: %s", qUtf8Printable(*reason));
}

void Notifier::show(QString title, QString body, std::optional<QString> link,
                    std::optional<Button> button) {
    if (!m_sink) {
        qCInfo(logger, "%s: %s", qUtf8Printable(title), qUtf8Printable(body));
        return;
    }
    detach(this, "Showing a notification", deliver(title, body, link, std::move(button)));
}

QCoro::Task<> Notifier::deliver(QString title, QString body, std::optional<QString> link,
                                std::optional<Button> button) {
    // Not a conditional inside co_await: GCC 12 mishandles its temporaries.
    const QString label = button ? button->label : QString();
    const auto id = co_await m_sink->show(title, body, link.has_value(), label);
    if (id && link)
        m_links.insert(*id, *link);
    if (id && button)
        m_buttons.insert(*id, std::move(button->pressed));
}

void Notifier::onActionInvoked(uint id, const QString& action) {
    if (action == NotificationSink::button) {
        if (const auto pressed = m_buttons.value(id))
            pressed();
        return;
    }
    if (action != u"default")
        return;
    const auto it = m_links.constFind(id);
    if (it != m_links.cend())
        AppInfo::open(*it);
}

void Notifier::playSuccessSound() {
    if (!m_player || m_soundFile.isEmpty())
        return;
    m_player->stop();
    m_player->play(m_soundFile);
}

QString Notifier::successSoundFile() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quonk/success.wav");
    if (QFileInfo::exists(beside))
        return QFileInfo(beside).canonicalFilePath();
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("quonk/success.wav"));
}
