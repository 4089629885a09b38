#pragma once

#include "quonk/platform/ScreenshotTool.h"

#include <QString>
#include <QStringList>

// The screenshot tool as a child process: maim, which runs slop for the
// interactive modes. Every picture goes through a temporary PNG file in
// quonk's private temporary directory, deleted before the call returns.
class MaimScreenshotTool : public ScreenshotTool {
public:
    explicit MaimScreenshotTool(QString program = QStringLiteral("maim"));

    QCoro::Task<std::optional<Screenshot>> area() override;
    QCoro::Task<std::optional<Screenshot>> window() override;
    QCoro::Task<std::optional<Screenshot>> display(QRect geometry) override;
    QCoro::Task<QList<QImage>> displays(QList<QRect> geometries) override;
    std::optional<DisplayLayout> displayLayout() override;

    // The argument vectors, path standing for the output file.
    static QStringList areaArguments(const QString& path);
    static QStringList windowArguments(const QString& path);
    static QStringList displayArguments(QRect geometry, const QString& path);

private:
    QCoro::Task<std::optional<Screenshot>> captureOne(QStringList arguments);
    // The exit status; -1 when the program could not be started.
    QCoro::Task<int> run(QStringList arguments);

    QString m_program;
};
