#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The desktop's clipboard as the upload commands read and write it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The text becomes the clipboard's only content.
    virtual void setText(QString text) = 0;

    // Copied files (local file locations only), in the clipboard's order.
    virtual QList<QUrl> fileUrls() const = 0;
    // The bytes of PNG data on the clipboard.
    virtual std::optional<QByteArray> png() const = 0;
    // Any picture the clipboard holds.
    virtual std::optional<QImage> image() const = 0;
    virtual std::optional<QString> text() const = 0;
};
