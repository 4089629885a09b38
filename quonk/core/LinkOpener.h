#pragma once

#include <QUrl>

// Hands a link to the desktop's default handler (the browser for web links).
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    virtual void open(QUrl url) = 0;
};
