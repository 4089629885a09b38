/*
 * Mirrors the keys of GNOME's custom shortcuts into m_keys. start() subscribes to the list and
 * reads it once; later changes to the list or to an entry go through scheduleRead(), which queues
 * a single read() on the event loop. read() rebuilds both the watched entries and the whole key
 * table, so nothing is patched in place. m_watch exists only once start() has found the schemas,
 * and read() relies on that.
 */
#include "quonk/platform/wayland/GnomeKeyBindings.h"

#include "quonk/core/Log.h"
#include "quonk/platform/wayland/BoundKeyText.h"
#include "quonk/platform/wayland/GioSettings.h"
#include "quonk/platform/wayland/GnomeCustomShortcuts.h"

#include <QTimer>

#include <vector>

namespace {

QString stringOf(GSettings* settings, const char* key) {
    // The string belongs to the caller; fromUtf8() copies it before it is freed.
    gchar* value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

} // namespace

// The list and each of its entries, each with its "changed" handler: GSettings
// reports a change only to an object made for that path.
struct GnomeKeyBindings::Watch {
    GioSettings list;
    std::vector<GioSettings> entries;
};

GnomeKeyBindings::GnomeKeyBindings(QObject* parent) : QObject(parent) {}

// The handlers hold a bare `this`, and ours need not be the last reference to a GSettings object,
// so they are disconnected before the members go.
GnomeKeyBindings::~GnomeKeyBindings() {
    if (!m_watch)
        return;
    g_signal_handlers_disconnect_by_data(m_watch->list.get(), this);
    for (const GioSettings& entry : m_watch->entries)
        g_signal_handlers_disconnect_by_data(entry.get(), this);
}

void GnomeKeyBindings::start() {
    if (m_watch)
        return;
    if (!GnomeCustomShortcuts::installed()) {
        qCWarning(logger, "GNOME's keyboard settings are not installed: no key is shown for "
                          "quonk's actions");
        return;
    }
    m_watch = std::make_unique<Watch>();
    m_watch->list.reset(g_settings_new(GnomeCustomShortcuts::listSchema));
    g_signal_connect_swapped(m_watch->list.get(), "changed", G_CALLBACK(+[](gpointer self) {
                                 static_cast<GnomeKeyBindings*>(self)->scheduleRead();
                             }),
                             this);
    // Read directly, not scheduled, so the keys are there when start() returns.
    read();
}

void GnomeKeyBindings::scheduleRead() {
    // One read for the burst of changes of one write.
    if (m_readPending)
        return;
    m_readPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before reading, so that a change reported during read() queues another one
        // instead of being dropped.
        m_readPending = false;
        read();
    });
}

void GnomeKeyBindings::read() {
    for (const GioSettings& entry : m_watch->entries)
        g_signal_handlers_disconnect_by_data(entry.get(), this);
    m_watch->entries.clear();
    QHash<QString, QKeySequence> keys;
    gchar** paths = g_settings_get_strv(m_watch->list.get(), GnomeCustomShortcuts::listKey);
    for (gchar** path = paths; path && *path; ++path) {
        GioSettings entry(g_settings_new_with_path(GnomeCustomShortcuts::entrySchema, *path));
        g_signal_connect_swapped(entry.get(), "changed", G_CALLBACK(+[](gpointer self) {
                                     static_cast<GnomeKeyBindings*>(self)->scheduleRead();
                                 }),
                                 this);
        // Reading a key once makes GSettings report its changes.
        const QString action = BoundKeyText::action(stringOf(entry.get(), "command"));
        const QKeySequence key = BoundKeyText::gnome(stringOf(entry.get(), "binding"));
        // The first entry in list order wins: if two entries run the same action, the second one's
        // key is ignored. An entry that yields no action or no key is still watched below, since
        // an edit may give it one.
        if (!action.isEmpty() && !key.isEmpty() && !keys.contains(action))
            keys.insert(action, key);
        m_watch->entries.push_back(std::move(entry));
    }
    g_strfreev(paths);
    m_keys.set(std::move(keys));
}
