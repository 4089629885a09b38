#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

// The keys the desktop itself binds to quonk's actions where the desktop, not
// quonk, holds the global shortcuts (Wayland), by action name
// ("capture-area"). The reader of each desktop fills it; changed() says when
// the desktop's keys differ from before.
class BoundKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty where the desktop binds no key to the action.
    QKeySequence key(const QString& action) const { return m_keys.value(action); }
    const QHash<QString, QKeySequence>& all() const { return m_keys; }
    void set(QHash<QString, QKeySequence> keys);
    void set(const QString& action, const QKeySequence& key);

signals:
    void changed();

private:
    QHash<QString, QKeySequence> m_keys;
};
