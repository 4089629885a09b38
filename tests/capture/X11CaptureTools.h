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

// Whether a selection's windows are there: slop's for maim, quonk's outline for xcb.
inline bool selectionShown() {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--class"),
                              QStringLiteral("^(slop|%1)$").arg(XcbSelection::windowClass)}) == 0;
}

inline bool waitForSelection() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (selectionShown()) {
            // A moment more for its pointer and keyboard grabs.
            QTest::qWait(300);
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

inline std::unique_ptr<ScreenshotTool> makeTool(const QString& name) {
    if (name == QLatin1String("maim"))
        return std::make_unique<MaimScreenshotTool>();
    return std::make_unique<XcbScreenshotTool>();
}

} // namespace X11CaptureTools
