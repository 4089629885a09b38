#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// nginx in front of quonk-server instances for one test: the shipped proxy settings
// (deploy/nginx/quonk-proxy.conf) over plain HTTP on a free port of 127.0.0.1, sending requests
// round-robin to `upstreams` (HOST:PORT each).
class NginxProcess {
public:
    // `port` from freePort(), so that the servers behind can be told their public address.
    NginxProcess(quint16 port, const QStringList& upstreams);
    // A port nobody listens on now; nginx binds it right after, so a clash is unlikely and
    // shows as a failed start.
    static quint16 freePort();
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    bool isRunning() const { return !m_url.isEmpty(); }
    QString url() const { return m_url; } // http://127.0.0.1:PORT
    QString errorLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_url;
};
