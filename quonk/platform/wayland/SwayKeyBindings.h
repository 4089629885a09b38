#pragma once

#include "quonk/platform/BoundKeys.h"
#include "quonk/platform/wayland/SwayIpc.h"

#include <QObject>

// The keys sway's config binds to `quonk --action NAME`, as sway reports its
// config, read again after each reload.
class SwayKeyBindings : public QObject {
    Q_OBJECT
public:
    explicit SwayKeyBindings(QString socketPath, QObject* parent = nullptr);

    BoundKeys& keys() { return m_keys; }
    // Reads the config now and follows its reloads.
    void start();

    // The key of each action bound at the top level of a config (a mode's
    // bindings are not active); the first binding of an action counts.
    static QHash<QString, QKeySequence> parse(const QString& config);

private:
    QCoro::Task<> read();

    SwayIpc m_ipc;
    BoundKeys m_keys;
    quint64 m_reads = 0;
};
