#pragma once

#include "quonk/platform/Clipboard.h"

// The toolkit's clipboard (the X11 CLIPBOARD selection); needs a QGuiApplication.
class SystemClipboard : public Clipboard {
public:
    void setText(QString text) override;
    QList<QUrl> fileUrls() const override;
    std::optional<QByteArray> png() const override;
    std::optional<QImage> image() const override;
    std::optional<QString> text() const override;
};
