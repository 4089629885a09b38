/*
 * Records the URLs it is asked to open, opening none.
 */
#pragma once

#include "quonk/core/LinkOpener.h"

#include <QList>

class RecordingLinkOpener : public LinkOpener {
public:
    void open(QUrl url) override { opened.append(url); }

    QList<QUrl> opened;
};
