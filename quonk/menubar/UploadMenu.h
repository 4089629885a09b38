#pragma once

#include "QuonkKit/HistoryItem.h"

#include <QCoroTask>
#include <QMenu>

// The submenu of one recent upload; fetches its thumbnail the first time it opens.
class UploadMenu : public QMenu {
    Q_OBJECT
public:
    explicit UploadMenu(HistoryItem upload, QWidget* parent = nullptr);

signals:
    // Pictures only: their link, to open in the editor.
    void editChosen(const QString& link);

private:
    QCoro::Task<> fetchThumbnail();

    HistoryItem m_upload;
    bool m_thumbnailRequested = false;
};
