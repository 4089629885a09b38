#pragma once

#include "quonk/upload/LocalUpload.h"

#include <QMenu>

// The submenu of one recent upload to a custom uploader, from the list kept
// on this computer; shows its thumbnail the first time it opens.
class LocalUploadMenu : public QMenu {
    Q_OBJECT
public:
    explicit LocalUploadMenu(LocalUpload upload, QWidget* parent = nullptr);

signals:
    // Pictures only: their link, to open in the editor.
    void editChosen(const QString& link);
    // "Delete", offered where the host gave a deletion link.
    void deleteChosen(QString id);

private:
    void showThumbnail();

    LocalUpload m_upload;
    bool m_thumbnailShown = false;
};
