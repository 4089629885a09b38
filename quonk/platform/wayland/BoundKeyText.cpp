/*
 * Turns the texts in which desktops describe key bindings into Qt key sequences. gnome rewrites
 * its form into the '+' form and hands it to keys, which looks up the modifiers and then the key.
 * Anything not understood gives an empty result, never a partial one. action is separate and reads
 * the binding's command.
 */
#include "quonk/platform/wayland/BoundKeyText.h"

#include "quonk/platform/wayland/KeyTriggers.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <X11/Xlib.h>
#include <optional>

namespace {

// The result is a Qt modifier bit, ready to be combined with others; case does not matter.
std::optional<int> modifier(const QString& name) {
    const QString lower = name.toLower();
    if (lower == u"mod4" || lower == u"super" || lower == u"logo" || lower == u"meta")
        return int(Qt::MetaModifier);
    if (lower == u"ctrl" || lower == u"control" || lower == u"primary")
        return int(Qt::ControlModifier);
    if (lower == u"mod1" || lower == u"alt")
        return int(Qt::AltModifier);
    if (lower == u"shift")
        return int(Qt::ShiftModifier);
    return std::nullopt;
}

std::optional<int> key(const QString& name) {
    // Keysym names first, as the desktops take them; sway ignores their case.
    for (const QString& spelling : {name, name.toLower()}) {
        // X11 names depend on case, so the name is tried as written and then in lower case:
        // "SPACE" is found as "space".
        const KeySym keysym = XStringToKeysym(spelling.toLatin1().constData());
        if (keysym == NoSymbol)
            continue;
        if (const std::optional<int> qtKey = KeyTriggers::qtKeyOf(quint32(keysym)))
            return qtKey;
    }
    // Qt's own names, as Plasma writes them ("PgUp", "Print").
    const QKeySequence qt = QKeySequence::fromString(name, QKeySequence::PortableText);
    // The text has to be one key alone; a sequence of several or one with modifiers is refused.
    if (qt.count() == 1 && qt[0].keyboardModifiers() == Qt::NoModifier &&
        qt[0].key() != Qt::Key_unknown)
        return int(qt[0].key());
    return std::nullopt;
}

} // namespace

namespace BoundKeyText {

QKeySequence keys(const QString& text) {
    // The ending "++" would split into empty parts, so "Meta++" is first made "Meta+plus".
    QString trimmed = text.trimmed();
    // "Meta++": the key is the plus sign.
    if (trimmed.endsWith(QLatin1String("++")))
        trimmed.replace(trimmed.size() - 1, 1, QStringLiteral("plus"));
    const QStringList parts = trimmed.split(u'+');
    // An empty text, or one that ends in a single '+', names no key.
    if (parts.isEmpty() || parts.last().isEmpty())
        return {};
    int combined = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const std::optional<int> bit = modifier(parts[i]);
        // One unknown modifier refuses the whole text, since dropping it would report a different
        // shortcut.
        if (!bit)
            return {};
        combined |= *bit;
    }
    const std::optional<int> named = key(parts.last());
    if (!named)
        return {};
    return QKeySequence(combined | *named);
}

QKeySequence gnome(const QString& accelerator) {
    static const QRegularExpression modifierName(QStringLiteral("^<([A-Za-z0-9]+)>"));
    QString rest = accelerator.trimmed();
    QStringList parts;
    // Takes one modifier at a time off the front: "<Super><Shift>3" leaves "3" and is passed on as
    // "Super+Shift+3".
    for (QRegularExpressionMatch match = modifierName.match(rest); match.hasMatch();
         match = modifierName.match(rest)) {
        parts << match.captured(1);
        rest = rest.mid(match.capturedLength());
    }
    // Modifiers alone are no shortcut.
    if (rest.isEmpty())
        return {};
    return keys((parts << rest).join(u'+'));
}

QString action(const QString& command) {
    // splitCommand respects double quotes, so a quoted path with spaces stays one word. Further
    // arguments make it another command.
    const QStringList words = QProcess::splitCommand(command);
    if (words.size() != 3 || QFileInfo(words[0]).fileName() != u"quonk" || words[1] != u"--action")
        return {};
    return words[2];
}

} // namespace BoundKeyText
