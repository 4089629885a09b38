/*
 * Lets the user pick capture quality, fullscreen mode and server addresses, and stores each choice
 * in Prefs at once. A radio click writes a number and then calls refresh(), which reads Prefs back
 * into the widgets, so the page shows what is stored rather than what was clicked. The two address
 * fields go through applyServers(), and resetServers() fills in the defaults and takes the same
 * path. A changed API address while logged in also starts a detached check of the stored login.
 * The constructor fills in no values, so refresh() has to run before the page shows the settings.
 */
#include "quonk/settings/AdvancedTab.h"

#include "quonk/core/BuildConfig.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Without exclusivity a click on the button that is already on switches it off; the click handlers
// call refresh() afterwards, which turns it on again.
QRadioButton* radio(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new QRadioButton(title, parent);
    button->setObjectName(name);
    // The stored value decides which one is on; see refresh().
    button->setAutoExclusive(false);
    return button;
}

QLineEdit* serverField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

// Takes the function by value so that the coroutine keeps its own copy while it waits. The history
// is refreshed only once the login check has finished, and an empty function is skipped.
QCoro::Task<> reverifyAndRefresh(std::function<void()> refreshHistory) {
    co_await Session::shared().verifyStoredLogin();
    if (refreshHistory)
        refreshHistory();
}

} // namespace

AdvancedTab::AdvancedTab(SettingsWindowController& owner) : m_owner(owner) {
    auto* page = new QVBoxLayout(this);

    auto* quality = new QGroupBox(QStringLiteral("Screen Capture Quality"), this);
    auto* qualityRows = new QVBoxLayout(quality);
    m_qualityPNG =
        radio(QStringLiteral("No Compression (always PNG)"), QStringLiteral("qualityPNG"), this);
    m_qualitySmart = radio(QStringLiteral("Smart (use JPG unless PNG is smaller in filesize)"),
                           QStringLiteral("qualitySmart"), this);
    for (QRadioButton* button : {m_qualityPNG, m_qualitySmart}) {
        qualityRows->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this, button] {
            // PNG is stored as 0 and Smart as 1; refresh() shows any value other than 0 as Smart.
            Prefs::set(QString::fromLatin1(Prefs::Key::quality), button == m_qualityPNG ? 0 : 1);
            refresh();
        });
    }
    page->addWidget(quality);

    auto* fullscreen = new QGroupBox(QStringLiteral("Fullscreen Capture"), this);
    auto* fullscreenRows = new QVBoxLayout(fullscreen);
    m_desktopAll = radio(QStringLiteral("Capture all screens"), QStringLiteral("desktopAll"), this);
    m_desktopMouse = radio(QStringLiteral("Capture screen containing mouse cursor"),
                           QStringLiteral("desktopMouse"), this);
    m_desktopMain =
        radio(QStringLiteral("Always capture primary screen"), QStringLiteral("desktopMain"), this);
    for (QRadioButton* button : {m_desktopAll, m_desktopMouse, m_desktopMain}) {
        fullscreenRows->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this, button] {
            // Clicking m_desktopMouse gives 1, m_desktopMain gives 2, and m_desktopAll falls
            // through to 0. refresh() reads the number back through Prefs::desktopMode(), so the
            // two mappings have to agree.
            const int mode = button == m_desktopMouse ? 1 : button == m_desktopMain ? 2 : 0;
            Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), mode);
            refresh();
        });
    }
    page->addWidget(fullscreen);

    auto* server = new QGroupBox(QStringLiteral("Server"), this);
    auto* serverRows = new QFormLayout(server);
    serverRows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_apiURL = serverField(QStringLiteral("apiURLField"), this);
    m_webURL = serverField(QStringLiteral("webURLField"), this);
    // Return, Tab or losing focus (also by closing the window) applies both.
    connect(m_apiURL, &QLineEdit::editingFinished, this, &AdvancedTab::applyServers);
    connect(m_webURL, &QLineEdit::editingFinished, this, &AdvancedTab::applyServers);
    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"), this);
    reset->setObjectName(QStringLiteral("resetServersButton"));
    connect(reset, &QPushButton::clicked, this, &AdvancedTab::resetServers);
    serverRows->addRow(QStringLiteral("API server:"), m_apiURL);
    serverRows->addRow(QStringLiteral("Website:"), m_webURL);
    serverRows->addRow(QString(), reset);
    serverRows->setAlignment(reset, Qt::AlignRight);
    page->addWidget(server);
    page->addStretch();
}

// Safe to call from the click handlers: setChecked() doesn't emit clicked and setText() doesn't
// emit editingFinished, so filling the widgets writes nothing back.
void AdvancedTab::refresh() {
    const bool png = Prefs::integer(QString::fromLatin1(Prefs::Key::quality)) == 0;
    m_qualityPNG->setChecked(png);
    m_qualitySmart->setChecked(!png);
    const DesktopMode mode = Prefs::desktopMode();
    m_desktopAll->setChecked(mode == DesktopMode::all);
    m_desktopMouse->setChecked(mode == DesktopMode::mouse);
    m_desktopMain->setChecked(mode == DesktopMode::main);
    m_apiURL->setText(Prefs::apiURL());
    m_webURL->setText(Prefs::webURL());
}

void AdvancedTab::applyServers() {
    // Read before anything is stored, because the comparison at the end needs the old address.
    const QString apiBefore = Prefs::apiURL();
    // An empty result means the text is not taken over. Each field is judged by itself: if only
    // the website comes out empty, the API address is still stored, the old website stays and
    // there is one beep.
    const QString api = Prefs::normaliseURL(m_apiURL->text(), QString());
    const QString web = Prefs::normaliseURL(m_webURL->text(), QString());
    if (!api.isEmpty())
        Prefs::set(QString::fromLatin1(Prefs::Key::apiURL), api);
    if (!web.isEmpty())
        Prefs::set(QString::fromLatin1(Prefs::Key::webURL), web);
    if (api.isEmpty() || web.isEmpty())
        m_owner.beep();
    // Shows the normalised form of an accepted address and puts the stored one back over a
    // rejected one.
    m_apiURL->setText(Prefs::apiURL());
    m_webURL->setText(Prefs::webURL());
    emit serversApplied();
    // Editing can finish without a change, so the login is checked again only if the stored API
    // address differs. A new website address alone doesn't trigger it.
    if (Prefs::apiURL() != apiBefore && Session::shared().isLoggedIn())
        detach(this, "Checking the login on the new server",
               reverifyAndRefresh(m_owner.services().refreshHistory));
}

void AdvancedTab::resetServers() {
    m_apiURL->setText(QString::fromUtf8(BuildConfig::defaultApiURL));
    m_webURL->setText(QString::fromUtf8(BuildConfig::defaultWebURL));
    // setText() doesn't emit editingFinished, so the defaults have to be applied by hand, after
    // both fields are filled.
    applyServers();
}
