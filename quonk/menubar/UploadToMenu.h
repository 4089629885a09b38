#pragma once

#include "QuonkKit/UploaderStore.h"

#include <QMenu>

// "Upload To": quonk's service and each imported custom uploader, the one
// that captures go to checked, and "Import Uploader…". Read again each time
// it opens, so uploaders imported elsewhere (quonk-cli) show at once.
class UploadToMenu : public QMenu {
    Q_OBJECT
public:
    explicit UploadToMenu(QWidget* parent = nullptr, UploaderStore store = UploaderStore());

    // Fills the menu from the store; also done whenever it is about to show.
    void rebuild();

signals:
    // A custom uploader file was picked in the import dialog.
    void importChosen(QString path);

private:
    // Makes the uploader current for every kind it takes, or quonk's service
    // (absent) for images, files and text.
    void choose(const std::optional<CustomUploader>& uploader);
    void chooseFile();

    UploaderStore m_store;
};
