#pragma once

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsWindowController;

// The login form while logged out, the account details while logged in.
class AccountTab : public QWidget {
    Q_OBJECT
public:
    explicit AccountTab(SettingsWindowController& owner);

    void refresh();
    void focusEmail();
    // The whole dialogue with the service, two-factor codes included; the
    // form stays disabled until it ends.
    QCoro::Task<> login();

private:
    QCoro::Task<std::optional<QString>> askForCode(std::optional<QString> problem);
    QCoro::Task<> offerTwoFactorSetup();
    void setFormEnabled(bool enabled);
    void logout();

    SettingsWindowController& m_owner;
    QGroupBox* m_loginBox;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QPushButton* m_loginButton;
    QLabel* m_serverNote;
    QGroupBox* m_accountBox;
    QLabel* m_emailValue;
    QLabel* m_apiKeyValue;
    QLabel* m_accountTypeValue;
    QLabel* m_expiryValue;
    QLabel* m_usageValue;
    QLabel* m_storeNote;
    QWidget* m_lockedNote;
};
