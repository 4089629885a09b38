#pragma once

#include "quonk/platform/Clipboard.h"

// A Wayland compositor offers the clipboard only to the window that has the
// keyboard focus: without one of quonk's windows focused, the text goes out
// through wl-copy and comes in through wl-paste, which the compositor serves
// in the background. A read waits for wl-paste for at most two seconds.
// Where wl-copy cannot work either (GNOME has no data-control protocol, and
// wl-copy's focus trick needs a keyboard), the user copies by hand.
class WaylandClipboard : public Clipboard {
public:
    explicit WaylandClipboard(Clipboard& toolkit, QString wlCopy = QStringLiteral("wl-copy"),
                              QString wlPaste = QStringLiteral("wl-paste"));

    void setText(QString text) override;
    QCoro::Task<QString> copyText(QString text) override;
    void copyByHand(QString text) override;
    QList<QUrl> fileUrls() const override;
    std::optional<QByteArray> png() const override;
    std::optional<QImage> image() const override;
    std::optional<QString> text() const override;

private:
    // The content of one type, or the types on offer without one.
    std::optional<QByteArray> paste(const QStringList& arguments) const;
    QStringList types() const;

    Clipboard& m_toolkit;
    QString m_wlCopy;
    QString m_wlPaste;
};
