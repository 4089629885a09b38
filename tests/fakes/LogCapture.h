#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Collects the lines of the application's log channel while it exists.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines;

private:
    QtMessageHandler m_previous;
};
