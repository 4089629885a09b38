#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class NotificationSink;
class SoundPlayer;

// The one way to tell the user something without a window, and the success
// sound. Main thread only.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier& shared();

    // Once at start-up; logs when the desktop cannot show notifications.
    // Without a sink every notification becomes a log line (the command line).
    QCoro::Task<> setUp(NotificationSink* sink, SoundPlayer* player);

    // A button of a notification and what it does.
    struct Button {
        QString label;
        std::function<void()> pressed;
    };

    // Clicking a notification that has a link opens the link.
    void show(QString title, QString body, std::optional<QString> link = std::nullopt,
              std::optional<Button> button = std::nullopt);
    // Stops the sound still playing, then plays the success sound.
    void playSuccessSound();

    // The installed success.wav (share/quonk beside the program, or in the
    // XDG data directories); empty when there is none.
    static QString successSoundFile();

private:
    Notifier() = default;
    QCoro::Task<> deliver(QString title, QString body, std::optional<QString> link,
                          std::optional<Button> button);
    void onActionInvoked(uint id, const QString& action);

    NotificationSink* m_sink = nullptr;
    SoundPlayer* m_player = nullptr;
    QString m_soundFile;
    // Links of the notifications still on screen, by id.
    QHash<uint, QString> m_links;
    QHash<uint, std::function<void()>> m_buttons;
};
