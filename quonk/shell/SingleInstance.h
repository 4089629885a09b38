#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

// One quonk per desktop session: the first process owns a unique name on the
// session bus and serves org.freedesktop.Application there; a later one hands
// its files over and exits.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static constexpr char serviceName[] = "in.quonk.Quonk";
    static constexpr char objectPath[] = "/in/quonk/Quonk";

    enum class Claim { owned, heldByAnother, noBus };

    explicit SingleInstance(QObject* parent = nullptr);

    // Serves the interface under the unique name, unless another process has it.
    Claim claim();
    // Whether another process holds the name now (without starting one).
    static bool isRunning();
    // Passes the files to the running process; false when it did not answer.
    static bool handOver(const QList<QUrl>& files);
    // Asks the running process to run the named action; false when it did not answer.
    static bool activateAction(const QString& name);

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    // The application was started again without files.
    void activated();
    // Files opened with the application, in order.
    void opened(QList<QUrl> files);
    // Another program asked for an action by name (not checked here).
    void actionActivated(QString name);
};
