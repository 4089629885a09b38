#pragma once

#include <QWidget>

class QLineEdit;
class QRadioButton;
class SettingsWindowController;

// Image quality, how full-desktop captures are taken, and the two server
// addresses. Every control writes its setting at once.
class AdvancedTab : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedTab(SettingsWindowController& owner);

    void refresh();

signals:
    // After the server fields were taken over, changed or not.
    void serversApplied();

private:
    void applyServers();
    void resetServers();

    SettingsWindowController& m_owner;
    QRadioButton* m_qualityPNG;
    QRadioButton* m_qualitySmart;
    QRadioButton* m_desktopAll;
    QRadioButton* m_desktopMouse;
    QRadioButton* m_desktopMain;
    QLineEdit* m_apiURL;
    QLineEdit* m_webURL;
};
