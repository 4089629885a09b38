#pragma once

#include "quonk/core/LinkOpener.h"

// The desktop's default handler; does nothing without a QGuiApplication.
class DesktopLinkOpener : public LinkOpener {
public:
    void open(QUrl url) override;
};
