/*
 * Registers commands as GNOME custom shortcuts through GSettings. add() writes one settings entry
 * per binding at the path that path() derives from its slug, then has merged() append the paths
 * the user's list lacks and stores the result. Because the path depends on the slug alone, adding
 * a slug again rewrites its entry instead of listing a second one.
 */
#include "quonk/platform/wayland/GnomeCustomShortcuts.h"

#include "quonk/platform/wayland/GioSettings.h"

namespace {

bool hasSchema(const char* schema) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    // Creating a GSettings for a schema that is not installed aborts the process, so presence is
    // looked up first. TRUE searches the parent sources too.
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (!found)
        return false;
    g_settings_schema_unref(found);
    return true;
}

void setString(GSettings* settings, const char* key, const QString& value) {
    g_settings_set_string(settings, key, value.toUtf8().constData());
}

} // namespace

namespace GnomeCustomShortcuts {

bool installed() {
    return hasSchema(listSchema) && hasSchema(entrySchema);
}

QString path(const QString& slug) {
    return QStringLiteral(
               "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quonk-%1/")
        .arg(slug);
}

QStringList merged(const QStringList& existing, const QStringList& ours) {
    QStringList list = existing;
    // The check runs against the growing list, so a path repeated in `ours` is also added once:
    // [a, b] with [b, c, c] gives [a, b, c].
    for (const QString& entry : ours) {
        if (!list.contains(entry))
            list.append(entry);
    }
    return list;
}

std::optional<QString> add(const QList<Binding>& bindings) {
    if (!installed())
        return QStringLiteral("GNOME's keyboard settings (schema %1) are not installed.")
            .arg(QLatin1String(listSchema));
    QStringList ours;
    for (const Binding& binding : bindings) {
        const QString entryPath = path(binding.slug);
        const GioSettings entry(
            g_settings_new_with_path(entrySchema, entryPath.toUtf8().constData()));
        setString(entry.get(), "name", binding.name);
        setString(entry.get(), "command", binding.command);
        setString(entry.get(), "binding", binding.accelerator);
        ours << entryPath;
    }
    const GioSettings list(g_settings_new(listSchema));
    gchar** current = g_settings_get_strv(list.get(), listKey);
    QStringList existing;
    for (gchar** item = current; item && *item; ++item)
        existing << QString::fromUtf8(*item);
    g_strfreev(current);
    const QStringList all = merged(existing, ours);
    std::vector<QByteArray> utf8;
    std::vector<const gchar*> items;
    for (const QString& entry : all)
        utf8.push_back(entry.toUtf8());
    // `items` only borrows the bytes owned by `utf8`, which must therefore live until the write;
    // GLib finds the end by the null pointer.
    for (const QByteArray& entry : utf8)
        items.push_back(entry.constData());
    items.push_back(nullptr);
    const bool written = g_settings_set_strv(list.get(), listKey, items.data());
    // GSettings writes asynchronously; waiting here keeps a process that exits right afterwards
    // from losing the change.
    g_settings_sync();
    if (!written)
        return QStringLiteral("GNOME's list of custom shortcuts cannot be changed.");
    return std::nullopt;
}

} // namespace GnomeCustomShortcuts
