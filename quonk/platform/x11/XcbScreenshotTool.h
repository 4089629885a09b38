#pragma once

#include "quonk/platform/ScreenshotTool.h"

#include <QString>
#include <QStringList>

struct xcb_connection_t;

// Pictures read straight from the X server over its own xcb connection
// (shared memory where the server offers it, else a plain GetImage) and
// handed on as pixels; slop only lets the user select. No file is written.
class XcbScreenshotTool : public ScreenshotTool {
public:
    explicit XcbScreenshotTool(QString slop = QStringLiteral("slop"));
    ~XcbScreenshotTool() override;

    QCoro::Task<std::optional<Screenshot>> area() override;
    QCoro::Task<std::optional<Screenshot>> window() override;
    QCoro::Task<std::optional<Screenshot>> display(QRect geometry) override;
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override;

    // A rectangle of the screen, clipped to it; a null rectangle is all of it.
    // None without a display or with an unusual pixel format.
    QImage grab(QRect geometry);

    // The selection tool's options for the two interactive modes.
    static QStringList areaArguments();
    static QStringList windowArguments();
    // "x,y,w,h" as the selection tool prints it.
    static std::optional<QRect> parseSelection(const QByteArray& output);

private:
    QCoro::Task<std::optional<Screenshot>> selectAndGrab(QStringList arguments);
    bool connect();
    QImage grabShared(QRect rect);
    QImage grabPlain(QRect rect);

    QString m_slop;
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QRect m_screen;
    bool m_usable = false;
    bool m_shm = false;
};
