#pragma once

#include <QByteArray>
#include <QCoroTask>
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
    // The same, telling why the text is not on the clipboard; empty when it is.
    virtual QCoro::Task<QString> copyText(QString text) {
        setText(std::move(text));
        co_return QString();
    }
    // After copyText() failed: the user copies the text in a window of
    // quonk's own, which has the focus the desktop asks for.
    virtual void copyByHand(QString text) { setText(std::move(text)); }

    // Copied files (local file locations only), in the clipboard's order.
    virtual QList<QUrl> fileUrls() const = 0;
    // The bytes of PNG data on the clipboard.
    virtual std::optional<QByteArray> png() const = 0;
    // Any picture the clipboard holds.
    virtual std::optional<QImage> image() const = 0;
    virtual std::optional<QString> text() const = 0;
};
