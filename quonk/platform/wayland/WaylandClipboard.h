#pragma once

#include "quonk/platform/Clipboard.h"

// A Wayland compositor takes the clipboard only from the window that has the
// keyboard focus: without one of quonk's windows focused, the text goes
// through wl-copy, which the compositor lets set it from the background.
// Reading goes through the toolkit's clipboard.
class WaylandClipboard : public Clipboard {
public:
    explicit WaylandClipboard(Clipboard& toolkit, QString wlCopy = QStringLiteral("wl-copy"));

    void setText(QString text) override;
    QList<QUrl> fileUrls() const override;
    std::optional<QByteArray> png() const override;
    std::optional<QImage> image() const override;
    std::optional<QString> text() const override;

private:
    Clipboard& m_toolkit;
    QString m_wlCopy;
};
