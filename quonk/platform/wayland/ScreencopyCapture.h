#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <memory>

class ScreencopyConnection;
class ShmBufferPool;

// Copies whole outputs of a wlroots compositor into shared memory through
// its screencopy protocol, in process and off the GUI thread: the pixels
// grim would write, without a process, a pipe or a parse. The connection is
// kept for the next capture; one that broke (the compositor restarted) is
// made again once, and so are its buffers until a while without captures.
class ScreencopyCapture {
public:
    struct Picture {
        QImage image;
        // Why there is no image.
        QString error;
    };

    // `display` is the Wayland socket to use, WAYLAND_DISPLAY when empty.
    explicit ScreencopyCapture(QByteArray display = {});
    ScreencopyCapture(const ScreencopyCapture&) = delete;
    ScreencopyCapture& operator=(const ScreencopyCapture&) = delete;
    ~ScreencopyCapture();

    // One picture per output name, in order, in the output's device pixels
    // and without the cursor, all copied at once. Called on the thread that
    // made the capture.
    QFuture<QList<Picture>> capture(QList<QByteArray> outputs);

private:
    QList<Picture> captureNow(const QList<QByteArray>& outputs);
    void copy(const QList<QByteArray>& outputs, QList<Picture>& pictures, QDeadlineTimer deadline);
    void disconnect();

    QByteArray m_display;
    // Used on the worker's thread only.
    std::unique_ptr<ScreencopyConnection> m_connection;
    // Dropped before the connection whose buffers they are.
    std::unique_ptr<ShmBufferPool> m_buffers;
    QTimer m_idle;
    // One thread: one capture at a time on the connection.
    QThreadPool m_worker;
};
