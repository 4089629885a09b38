#pragma once

#include "quonk/platform/ScreenshotTool.h"
#include "quonk/platform/wayland/OutputCrop.h"
#include "quonk/platform/wayland/PortalRequest.h"

#include <QString>
#include <chrono>

// Pictures from the Screenshot portal, for Wayland desktops whose compositor
// lets no client copy the screen (GNOME, KDE). Displays are cut from one
// non-interactive full shot; an area or a window is picked in the portal's
// interactive mode where the desktop's backend offers it, otherwise in
// quonk's own selection over a frozen full shot. The portal writes each
// picture to a file: it is read and deleted at once.
class PortalScreenshotTool : public ScreenshotTool {
public:
    struct Options {
        // What the desktop's interactive mode offers.
        bool interactiveArea = true;
        bool interactiveWindow = true;
        // The package of the desktop's portal backend, named when there is none.
        QString backendPackage = QStringLiteral("xdg-desktop-portal-gnome");
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
    };

    // What came of one request: the picture's file; else what to tell the
    // user, empty when the user cancelled.
    struct Outcome {
        QString file;
        QString problem;
    };

    PortalScreenshotTool();
    explicit PortalScreenshotTool(Options options);

    QCoro::Task<std::optional<Screenshot>> area() override;
    QCoro::Task<std::optional<Screenshot>> window() override;
    QCoro::Task<std::optional<Screenshot>> display(QRect geometry) override;
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override;

    static Outcome outcomeOf(const PortalRequest::Answer& answer, const QString& backendPackage);
    // The displays as Qt sees them, in logical units with their scales.
    static QList<OutputCrop::Output> outputs();

private:
    // The picture file's bytes, the file deleted; none after logging (and,
    // unless the user cancelled, notifying) why.
    QCoro::Task<std::optional<QByteArray>> shot(bool interactive);
    QCoro::Task<std::optional<QImage>> fullShot();
    static QCoro::Task<std::optional<QImage>> decoded(QByteArray bytes);
    QCoro::Task<std::optional<Screenshot>> selectOnFrozenShot();

    Options m_options;
};
