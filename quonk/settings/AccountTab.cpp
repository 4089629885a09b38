/*
 * Builds the account page of the settings and runs the login dialogue with the service. The
 * constructor creates a login form, an account summary and two keyring notes together, and
 * refresh() fills them from Session, Prefs and Keychain and decides which are visible. login() is
 * a coroutine that sends the form's contents and repeats with a two-factor code for as long as the
 * service wants one. It shows its messages through the owning window and hands a successful reply
 * to Session.
 */
#include "quonk/settings/AccountTab.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AccountTypeName.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Keychain.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The title shared by the alerts for a failed connection, a wrong password and too many codes.
const QString authenticationFailure = QStringLiteral("Authentication Failure");

// A push button that looks like a link: flat, underlined and in the palette's link colour. As a
// real button it keeps the clicked() signal and keyboard focus.
QPushButton* linkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    // Without the border and padding the text lines up with the labels around it.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

// The text can be selected with the mouse, so that values such as the API key can be copied.
QLabel* valueLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Creates all widgets once; nothing is added or removed later. They start without account data, so
// refresh() has to run before the page makes sense to the user. The object names give each control
// a fixed handle that doesn't depend on its visible text.
AccountTab::AccountTab(SettingsWindowController& owner) : m_owner(owner) {
    auto* page = new QVBoxLayout(this);

    m_loginBox = new QGroupBox(QStringLiteral("Account Setup"), this);
    m_loginBox->setObjectName(QStringLiteral("loginBox"));
    auto* loginRows = new QVBoxLayout(m_loginBox);
    auto* intro = new QLabel(QStringLiteral("You need to login before you can make full use of "
                                            "quonk.  If you don't already have an account, you "
                                            "can register for free via the link below."),
                             this);
    intro->setWordWrap(true);
    loginRows->addWidget(intro);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Email:"), m_email);
    form->addRow(QStringLiteral("Password:"), m_password);
    loginRows->addLayout(form);

    m_loginButton = new QPushButton(QStringLiteral("Login"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    loginRows->addWidget(m_loginButton, 0, Qt::AlignRight);
    // Return in either field is the window's default button.
    const auto startLogin = [this] { detach(this, "Logging in", login()); };
    connect(m_loginButton, &QPushButton::clicked, this, startLogin);
    connect(m_email, &QLineEdit::returnPressed, this, startLogin);
    connect(m_password, &QLineEdit::returnPressed, this, startLogin);

    auto* links = new QHBoxLayout;
    auto* signUp = linkButton(QStringLiteral("Sign up for free account..."), this);
    signUp->setObjectName(QStringLiteral("signUpLink"));
    // The web address is read from Prefs at the click, so a server changed in the meantime is
    // respected.
    connect(signUp, &QPushButton::clicked, this,
            [] { AppInfo::open(Prefs::webURL() + QStringLiteral("/register.html")); });
    auto* forgotten = linkButton(QStringLiteral("Forgotten Password?"), this);
    forgotten->setObjectName(QStringLiteral("forgottenPasswordLink"));
    connect(forgotten, &QPushButton::clicked, this,
            [] { AppInfo::open(Prefs::webURL() + QStringLiteral("/reset_password.html")); });
    links->addWidget(signUp);
    links->addWidget(forgotten);
    links->addStretch();
    loginRows->addLayout(links);

    m_serverNote = new QLabel(this);
    m_serverNote->setObjectName(QStringLiteral("serverNote"));
    m_serverNote->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_serverNote->font();
    // Relative to the inherited font, so a 10 point font gives 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_serverNote->setFont(small);
    loginRows->addWidget(m_serverNote);
    page->addWidget(m_loginBox);

    m_accountBox = new QGroupBox(QStringLiteral("Account Details"), this);
    m_accountBox->setObjectName(QStringLiteral("accountBox"));
    auto* details = new QFormLayout;
    details->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_emailValue = valueLabel(QStringLiteral("emailValue"), this);
    m_apiKeyValue = valueLabel(QStringLiteral("apiKeyValue"), this);
    m_accountTypeValue = valueLabel(QStringLiteral("accountTypeValue"), this);
    m_expiryValue = valueLabel(QStringLiteral("expiryValue"), this);
    m_usageValue = valueLabel(QStringLiteral("usageValue"), this);
    details->addRow(QStringLiteral("Logged in as:"), m_emailValue);
    details->addRow(QStringLiteral("API Key:"), m_apiKeyValue);
    details->addRow(QStringLiteral("Account Type:"), m_accountTypeValue);
    details->addRow(QStringLiteral("Expiry Date:"), m_expiryValue);
    details->addRow(QStringLiteral("Disk Usage:"), m_usageValue);
    auto* myAccount = new QPushButton(QStringLiteral("My Account"), this);
    myAccount->setObjectName(QStringLiteral("myAccountButton"));
    // No widget of the tab is needed here, so the handler goes straight to the session.
    connect(myAccount, &QPushButton::clicked, this, [] { Session::shared().openMyAccount(); });
    auto* logoutButton = new QPushButton(QStringLiteral("Logout"), this);
    logoutButton->setObjectName(QStringLiteral("logoutButton"));
    connect(logoutButton, &QPushButton::clicked, this, &AccountTab::logout);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(myAccount);
    buttons->addWidget(logoutButton);
    auto* accountRows = new QVBoxLayout(m_accountBox);
    accountRows->addLayout(details);
    accountRows->addLayout(buttons);
    page->addWidget(m_accountBox);

    // Outside both boxes, because it matters before and after login. refresh() shows it only while
    // the store is missing.
    m_storeNote = new QLabel(
        QStringLiteral("No Secret Service is running, so quonk can't keep your login: you will "
                       "have to log in again each time quonk starts. Your API key is never saved "
                       "anywhere else. A Secret Service comes with GNOME Keyring, KWallet or "
                       "KeePassXC (with its Secret Service integration on); start one and log "
                       "in again."),
        this);
    m_storeNote->setObjectName(QStringLiteral("storeNote"));
    m_storeNote->setWordWrap(true);
    page->addWidget(m_storeNote);

    // A container widget, so that the text and its button are shown and hidden as one.
    m_lockedNote = new QWidget(this);
    m_lockedNote->setObjectName(QStringLiteral("lockedNote"));
    auto* lockedText = new QLabel(
        QStringLiteral("Your keyring is locked, so quonk couldn't read your saved login. Nothing "
                       "was deleted: unlock the keyring to stay logged in."),
        m_lockedNote);
    lockedText->setWordWrap(true);
    auto* unlockButton = new QPushButton(QStringLiteral("Unlock Keyring"), m_lockedNote);
    unlockButton->setObjectName(QStringLiteral("unlockButton"));
    connect(unlockButton, &QPushButton::clicked, this, [this] {
        // Unlocking is asynchronous like the login, and the session does the reading of the key.
        // This handler doesn't touch the page itself.
        detach(this, "Reading the key after unlocking", Session::shared().unlockStore());
    });
    auto* lockedRow = new QHBoxLayout(m_lockedNote);
    lockedRow->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the text all spare width, and the button keeps its natural size.
    lockedRow->addWidget(lockedText, 1);
    lockedRow->addWidget(unlockButton);
    page->addWidget(m_lockedNote);
    // Takes up the remaining height, so the visible parts stay at the top.
    page->addStretch();
}

// Brings the whole page in line with the stored state. It can be called at any time and any number
// of times: it only sets texts and visibility, and leaves what the user typed alone.
void AccountTab::refresh() {
    const bool loggedIn = Session::shared().isLoggedIn();
    // Exactly one of the two boxes is visible.
    m_loginBox->setVisible(!loggedIn);
    m_accountBox->setVisible(loggedIn);
    m_storeNote->setVisible(Keychain::storeMissing());
    // A locked keyring only matters while there is no login; with a key in hand the note would be
    // misleading.
    m_lockedNote->setVisible(Keychain::storeLocked() && !loggedIn);

    const QString email = Prefs::string(Prefs::Key::email).value_or(QString());
    m_emailValue->setText(email);
    // Outside a login the field becomes empty, so the key of a previous account doesn't linger in
    // the hidden box.
    m_apiKeyValue->setText(Session::shared().apiKey().value_or(QString()));
    m_accountTypeValue->setText(accountTypeName(Prefs::integer(Prefs::Key::accountType)));
    m_expiryValue->setText(Prefs::string(Prefs::Key::expiry).value_or(QStringLiteral("Unknown")));
    // Powers of 1000 with one decimal: 1500000 bytes appear as 1.5 MB, written the way the user's
    // locale does.
    m_usageValue->setText(QLocale().formattedDataSize(Prefs::integer(Prefs::Key::usage), 1,
                                                      QLocale::DataSizeSIFormat));
    // The address of the last login is offered again; typed text stays.
    if (m_email->text().isEmpty())
        m_email->setText(email);

    const QString apiURL = Prefs::apiURL();
    const QString host = QUrl(apiURL).host();
    // Only the host is shown where the address can be parsed. A setting without a scheme, such as
    // localhost/api, has no host for QUrl, and is then shown as it stands.
    m_serverNote->setText(QStringLiteral("Logging in to ") + (host.isEmpty() ? apiURL : host) +
                          QStringLiteral(". You can change the server on the Advanced tab."));
}

void AccountTab::focusEmail() {
    m_email->setFocus();
}

// Each pass through the loop is one request. A final answer leaves the loop to enable the form
// again, while a request for a code asks the user and goes round with the same email and password.
// After a wait, the tab's members may be used only if self is still set.
QCoro::Task<> AccountTab::login() {
    // Spaces around a pasted address are dropped, but the password is sent exactly as typed, since
    // spaces may belong to it.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        m_owner.beep();
        co_return;
    }
    // Blocks a second login while this one runs, as the button and both fields are disabled. Every
    // exit below with the tab still alive has to undo it.
    setFormEnabled(false);
    // The window may close for good while the service answers.
    const QPointer<AccountTab> self(this);
    // The client and the copies of the email and password live in the coroutine, so the requests
    // don't depend on the widgets.
    const QuonkClient client = AppInfo::makeClient(Prefs::apiURL());
    // Absent in the first request, as it isn't known yet whether the account wants a code.
    std::optional<QString> code;
    for (;;) {
        LoginReply reply;
        try {
            const LoginReply answer = co_await client.login(email, password, code);
            reply = answer;
        } catch (const ClientError& error) {
            // Checked before the alert, because m_owner is a member of the tab and can't be
            // reached once the tab is gone.
            if (!self)
                co_return;
            m_owner.showAlert(authenticationFailure,
                              QStringLiteral("Connection with server went wrong.  Please check "
                                             "your connection and try again.\n\n") +
                                  error.description());
            break;
        }
        if (!self)
            co_return;
        if (reply.kind == LoginReply::Kind::LoggedIn) {
            // Cleared before the next wait, while the tab is known to exist. After a failure the
            // password stays, so the user can correct it.
            m_password->clear();
            co_await Session::shared().store(*reply.account, email);
            break;
        }
        if (reply.kind == LoginReply::Kind::WrongPassword) {
            m_owner.showAlert(authenticationFailure,
                              QStringLiteral("The username or password you entered is incorrect."));
            break;
        }
        if (reply.kind == LoginReply::Kind::TooManyCodes) {
            m_owner.showAlert(
                authenticationFailure,
                QStringLiteral("Too many wrong codes. Wait 15 minutes and try again."));
            break;
        }
        if (reply.kind == LoginReply::Kind::SetupNeeded) {
            // The account can't be used until the setup is done on the website, so this attempt
            // ends here whichever button is chosen.
            co_await offerTwoFactorSetup();
            break;
        }
        // The remaining answers want a code. The first time there is no problem to report; after a
        // wrong code the dialogue opens again with the reason on top.
        std::optional<QString> problem;
        if (reply.kind == LoginReply::Kind::WrongCode)
            problem = QStringLiteral("That code didn't work. Check the time on your phone is "
                                     "right, or use a recovery code.");
        const std::optional<QString> entered = co_await askForCode(problem);
        if (!self)
            co_return;
        // Cancelling isn't an error: the form comes back without an alert, with its contents
        // intact.
        if (!entered)
            break;
        code = entered;
    }
    if (self)
        setFormEnabled(true);
}

// Returns the code without surrounding spaces, or nothing when the user cancels. Log In with an
// empty field counts as cancelling too, so login() never sends an empty code.
QCoro::Task<std::optional<QString>> AccountTab::askForCode(std::optional<QString> problem) {
    Alert alert;
    alert.message = QStringLiteral("Two-factor login");
    // The reason, if there is one, goes before the standing text, separated by an empty line.
    alert.informative = (problem ? *problem + QStringLiteral("\n\n") : QString()) +
                        QStringLiteral("This account has two-factor login turned on. Enter the "
                                       "code from your authenticator app, ") +
                        QStringLiteral("or one of your recovery codes.");
    alert.buttons = {QStringLiteral("Log In"), QStringLiteral("Cancel")};
    alert.fieldPlaceholder = QStringLiteral("123456");
    const AlertAnswer answer = co_await m_owner.present(alert);
    const QString code = answer.fieldText.trimmed();
    if (answer.button != AlertAnswer::firstButton || code.isEmpty())
        co_return std::nullopt;
    co_return code;
}

// Explains why the login can't go on and offers to open the website's login page. It reports no
// result, since login() stops in either case.
QCoro::Task<> AccountTab::offerTwoFactorSetup() {
    Alert alert;
    alert.message = QStringLiteral("Set up two-factor login first");
    alert.informative = QStringLiteral(
        "Two-factor login is required for this account, but it isn't set up yet. Log in on the "
        "quonk website to set it up, then log in here with the code from your authenticator app.");
    alert.buttons = {QStringLiteral("Open Website"), QStringLiteral("Cancel")};
    const AlertAnswer answer = co_await m_owner.present(alert);
    if (answer.button == AlertAnswer::firstButton)
        AppInfo::open(Prefs::webURL() + QStringLiteral("/login.html"));
}

// Covers the fields as well as the button, because Return in a field also starts a login.
void AccountTab::setFormEnabled(bool enabled) {
    m_email->setEnabled(enabled);
    m_password->setEnabled(enabled);
    m_loginButton->setEnabled(enabled);
}

// Starts the logout without waiting for it. The password field is emptied at once, so the login
// form doesn't come back with the old password in it.
void AccountTab::logout() {
    detach(this, "Logging out", Session::shared().logOut());
    m_password->clear();
}
