/*
 * Answers every capture from the one `picture` and logs the kind of capture in `calls`. The single
 * captures return its bytes as they are, and displays() decodes them into images.
 */
#pragma once

#include "quonk/platform/ScreenshotTool.h"

#include <QStringList>

// Records which picture was asked for and hands out `picture` (none: the user
// cancelled); `displays()` gives one picture per rectangle.
class ScriptedScreenshotTool : public ScreenshotTool {
public:
    QCoro::Task<std::optional<Screenshot>> area() override {
        co_return record(QStringLiteral("area"));
    }
    QCoro::Task<std::optional<Screenshot>> window() override {
        co_return record(QStringLiteral("window"));
    }
    QCoro::Task<std::optional<Screenshot>> display(QRect) override {
        co_return record(QStringLiteral("display"));
    }
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override {
        record(QStringLiteral("displays"));
        QList<QImage> images;
        // Each image is stretched to its rectangle, ignoring proportions. Without a picture the
        // entries are null images, so the list still has one per rectangle.
        for (const QRect& geometry : geometries)
            images << (picture ? QImage::fromData(*picture) : QImage()).scaled(geometry.size());
        co_return images;
    }

    std::optional<QByteArray> picture;
    QStringList calls;

private:
    std::optional<QByteArray> record(const QString& call) {
        calls << call;
        return picture;
    }
};
