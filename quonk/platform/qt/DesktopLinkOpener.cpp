#include "quonk/platform/qt/DesktopLinkOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>

void DesktopLinkOpener::open(QUrl url) {
    // QDesktopServices needs the GUI platform; a command-line run has none.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QDesktopServices::openUrl(url);
}
