#pragma once

#include "quonk/platform/ScreenshotTool.h"

#include <QString>
#include <QStringList>

class ScreencopyCapture;

// Pictures from grim on wlroots compositors, read from its standard output
// (no file is written); slurp lets the user select, offered the windows that
// sway reports for a window capture. A display is found by its output name,
// which is what QScreen::name() says on Wayland. Given a screen copy, displays
// are copied in process, and grim takes only those it could not copy.
class GrimScreenshotTool : public ScreenshotTool {
public:
    struct Tools {
        QString grim = QStringLiteral("grim");
        QString slurp = QStringLiteral("slurp");
        QString swaymsg = QStringLiteral("swaymsg");
    };

    GrimScreenshotTool();
    explicit GrimScreenshotTool(Tools tools, ScreencopyCapture* screencopy = nullptr);

    QCoro::Task<std::optional<Screenshot>> area() override;
    QCoro::Task<std::optional<Screenshot>> window() override;
    QCoro::Task<std::optional<Screenshot>> display(QRect geometry) override;
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override;

    // The windows of sway's tree (get_tree) that are visible, without their
    // borders, as slurp reads boxes: one "x,y wxh" per line.
    static QByteArray windowBoxes(const QByteArray& tree);
    // Whether slurp printed a selection grim takes ("x,y wxh", not empty).
    static bool isSelection(const QByteArray& output);
    // The output whose device-pixel rectangle (logical geometry times its
    // scale) is `pixels`; empty when none is.
    static QString outputAt(QRect pixels);

private:
    QCoro::Task<std::optional<Screenshot>> select(QStringList arguments, QByteArray boxes);
    QCoro::Task<std::optional<Screenshot>> grab(QStringList arguments);
    QCoro::Task<std::optional<Screenshot>> grabDisplay(QRect geometry);
    // The displays copied in process, a null image for each left to grim.
    QCoro::Task<QList<QImage>> copy(QList<QRect> geometries);

    Tools m_tools;
    ScreencopyCapture* m_screencopy = nullptr;
};
