#pragma once

#include "quonk/platform/x11/MaimScreenshotTool.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"

#include <QProcess>
#include <QTest>
#include <memory>

// What the X11 capture tests share: real input through the X server's test
// extension while our event loop runs, and the screenshot tool by name.
namespace X11CaptureTools {

inline void xdotool(const QString& commands) {
    QProcess process;
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("xdotool ") + commands});
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(process.exitCode(), 0);
}

inline std::unique_ptr<ScreenshotTool> makeTool(const QString& name) {
    if (name == QLatin1String("maim"))
        return std::make_unique<MaimScreenshotTool>();
    return std::make_unique<XcbScreenshotTool>();
}

} // namespace X11CaptureTools
