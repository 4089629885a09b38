#include "quonk/platform/wayland/SwayKeyBindings.h"

#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/platform/wayland/BoundKeyText.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The lines of a config with continuations joined and comments dropped.
QStringList logicalLines(const QString& config) {
    QStringList lines;
    QString pending;
    for (const QString& raw : config.split(u'\n')) {
        QString line = raw.trimmed();
        if (pending.isEmpty() && line.startsWith(u'#'))
            continue;
        if (line.endsWith(u'\\')) {
            line.chop(1);
            pending += line + u' ';
            continue;
        }
        lines << (pending + line).trimmed();
        pending.clear();
    }
    if (!pending.isEmpty())
        lines << pending.trimmed();
    return lines;
}

QString substituted(QString line, const QList<std::pair<QString, QString>>& variables) {
    // Longest names first: $mod must not eat $modifier.
    for (const auto& [name, value] : variables)
        line.replace(name, value);
    return line;
}

} // namespace

SwayKeyBindings::SwayKeyBindings(QString socketPath, QObject* parent)
    : QObject(parent), m_ipc(std::move(socketPath)) {
    connect(&m_ipc, &SwayIpc::event, this, [this](quint32 type, const QJsonDocument& body) {
        if (type == SwayIpc::workspaceEvent &&
            body.object().value(QStringLiteral("change")).toString() == u"reload")
            detach(this, "Reading sway's key bindings", read());
    });
}

void SwayKeyBindings::start() {
    m_ipc.subscribeTo({QStringLiteral("workspace")});
    detach(this, "Reading sway's key bindings", read());
}

QCoro::Task<> SwayKeyBindings::read() {
    const quint64 generation = ++m_reads;
    const std::optional<QJsonDocument> answer = co_await m_ipc.request(SwayIpc::getConfig);
    // A later reload's answer wins.
    if (generation != m_reads)
        co_return;
    if (!answer) {
        qCWarning(logger, "sway did not report its config: no key is shown for quonk's actions");
        m_keys.set(QHash<QString, QKeySequence>());
        co_return;
    }
    m_keys.set(parse(answer->object().value(QStringLiteral("config")).toString()));
}

QHash<QString, QKeySequence> SwayKeyBindings::parse(const QString& config) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QList<std::pair<QString, QString>> variables;
    QHash<QString, QKeySequence> keys;
    int depth = 0;
    for (const QString& line : logicalLines(config)) {
        const int opened = int(line.count(u'{')) - int(line.count(u'}'));
        const bool topLevel = depth == 0;
        depth = std::max(0, depth + opened);
        if (!topLevel || line.isEmpty())
            continue;
        QStringList words = substituted(line, variables).split(space, Qt::SkipEmptyParts);
        if (words.size() >= 3 && words[0] == u"set" && words[1].startsWith(u'$')) {
            variables.append({words[1], words.mid(2).join(u' ')});
            std::sort(variables.begin(), variables.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        if (words.isEmpty() || words[0] != u"bindsym")
            continue;
        words.removeFirst();
        while (!words.isEmpty() && words.first().startsWith(QLatin1String("--")))
            words.removeFirst();
        if (words.size() < 3 || (words[1] != u"exec" && words[1] != u"exec_always"))
            continue;
        const QString action = BoundKeyText::action(words.mid(2).join(u' '));
        const QKeySequence key = BoundKeyText::keys(words[0]);
        if (!action.isEmpty() && !key.isEmpty() && !keys.contains(action))
            keys.insert(action, key);
    }
    return keys;
}
