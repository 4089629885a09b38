#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordingOptions;
class SettingsWindowController;

// What happens after an upload, start at login, local copies and the
// screen-capture permission. Every control writes its setting at once.
class GeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneralTab(SettingsWindowController& owner);

    void refresh();

private:
    void toggleLoginItem();
    void chooseSaveFolder();

    SettingsWindowController& m_owner;
    QCheckBox* m_copyLink;
    QCheckBox* m_sound;
    QCheckBox* m_browser;
    QCheckBox* m_loginItem;
    QCheckBox* m_saveCopy;
    QComboBox* m_afterCapture;
    QLineEdit* m_saveFolder;
    QPushButton* m_chooseFolder;
    QLabel* m_permission;
    RecordingOptions* m_recordingOptions;
    QPushButton* m_permissionButton;
};
