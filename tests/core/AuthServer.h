#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A scripted HTTP server on 127.0.0.1: answers every form POST with
// `replyText`, or keeps the answer back while `holding` until release().
class AuthServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray path;
        QMap<QString, QString> fields;
    };

    AuthServer();

    QString url() const;
    void release();

    QByteArray replyText;
    int status = 200;
    bool holding = false;
    QList<Request> requests;

signals:
    void received();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& body) const;

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_held;
};
