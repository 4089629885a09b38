/*
 * Serves clipboard reads from public fields that tests fill directly. Setting a text first resets
 * the whole object, so files, PNG data and picture from before are gone and only the text can be
 * read.
 */
#pragma once

#include "quonk/platform/Clipboard.h"

// A clipboard in memory: tests fill the formats the commands look for.
class MemoryClipboard : public Clipboard {
public:
    void setText(QString value) override {
        *this = MemoryClipboard();
        text_ = value;
        ++writes;
    }
    QList<QUrl> fileUrls() const override { return files; }
    std::optional<QByteArray> png() const override { return pngData; }
    std::optional<QImage> image() const override { return picture; }
    std::optional<QString> text() const override { return text_; }

    QList<QUrl> files;
    std::optional<QByteArray> pngData;
    std::optional<QImage> picture;
    std::optional<QString> text_;
    int writes = 0;
};
