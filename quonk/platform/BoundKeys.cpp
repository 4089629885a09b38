/*
 * Stores the keys without empty ones, dropped before the comparison so that they alone never cause
 * changed().
 */
#include "quonk/platform/BoundKeys.h"

void BoundKeys::set(QHash<QString, QKeySequence> keys) {
    keys.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    if (keys == m_keys)
        return;
    m_keys = std::move(keys);
    emit changed();
}

void BoundKeys::set(const QString& action, const QKeySequence& key) {
    QHash<QString, QKeySequence> keys = m_keys;
    // An empty key thus removes the action's entry.
    keys.insert(action, key);
    set(std::move(keys));
}
