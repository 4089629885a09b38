#include "NginxProcess.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

quint16 NginxProcess::freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

NginxProcess::NginxProcess(quint16 port, const QStringList& upstreams) {
    QString servers;
    for (const QString& upstream : upstreams)
        servers += "        server " + upstream + ";\n";
    const QString dir = m_dir.path();
    // As root the workers stay root, so they reach this private folder.
    const QString config = QString(R"(user root;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    include %5;
    upstream quonk_server {
%2        keepalive 32;
        keepalive_timeout 4s;
    }
    server {
        listen 127.0.0.1:%3;
        include %4;
    }
}
)")
                               .arg(dir, servers, QString::number(port),
                                    QUONK_SOURCE_DIR "/deploy/nginx/quonk-proxy.conf",
                                    QUONK_SOURCE_DIR "/deploy/nginx/quonk-limits.conf");
    QFile file(dir + "/nginx.conf");
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return;
    file.close();
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("nginx", {"-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"});
    if (!m_process.waitForStarted(10000))
        return;
    const bool up = QTest::qWaitFor(
        [this, port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return m_process.state() == QProcess::Running && socket.waitForConnected(200);
        },
        10000);
    if (up)
        m_url = "http://127.0.0.1:" + QString::number(port);
}

NginxProcess::~NginxProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString NginxProcess::errorLog() const {
    QFile file(m_dir.path() + "/error.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
