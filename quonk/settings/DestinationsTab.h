#pragma once

#include "QuonkKit/UploaderStore.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class SettingsWindowController;

// Where uploads go: quonk's service and the imported custom uploaders, with
// Import…, Remove and Test Upload, and the destination current for each kind
// (the URL shortener's "None" is the default). The choices are the uploaders'
// folder's, shared with "Upload To" and quonk-cli, and read again on refresh.
class DestinationsTab : public QWidget {
    Q_OBJECT
public:
    explicit DestinationsTab(SettingsWindowController& owner,
                             UploaderStore store = UploaderStore());

    void refresh();

private:
    // The custom uploader of the selected row; absent for quonk's service.
    std::optional<QString> selected() const;
    void chooseFile();
    QCoro::Task<> importFile(QString path);
    QCoro::Task<> removeSelected();
    QCoro::Task<> testSelected();
    void fillKind(QComboBox* box, CustomUploader::Kind kind,
                  const QList<CustomUploader>& uploaders);

    SettingsWindowController& m_owner;
    UploaderStore m_store;
    QListWidget* m_list;
    QPushButton* m_remove;
    QPushButton* m_test;
    QLabel* m_testResult;
    QComboBox* m_image;
    QComboBox* m_file;
    QComboBox* m_text;
    QComboBox* m_url;
    // While the boxes are filled, their changes are no choices.
    bool m_filling = false;
};
