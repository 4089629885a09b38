#include "quonk/settings/SettingsWindowController.h"

#include "quonk/core/Detached.h"
#include "quonk/core/Session.h"
#include "quonk/platform/AlertPresenter.h"
#include "quonk/settings/AccountTab.h"
#include "quonk/settings/AdvancedTab.h"
#include "quonk/settings/DestinationsTab.h"
#include "quonk/settings/GeneralTab.h"
#include "quonk/settings/KeyBindingsTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

SettingsServices& pendingServices() {
    static SettingsServices services;
    return services;
}

SettingsServices withDefaults(SettingsServices services) {
    if (!services.beep)
        services.beep = [] { QApplication::beep(); };
    if (!services.quit)
        services.quit = [] { QCoreApplication::quit(); };
    return services;
}

} // namespace

void SettingsWindowController::setUp(SettingsServices services) {
    pendingServices() = std::move(services);
}

SettingsWindowController& SettingsWindowController::shared() {
    static SettingsWindowController* controller = new SettingsWindowController(pendingServices());
    return *controller;
}

SettingsWindowController& SettingsWindowController::show(std::optional<SettingsTab> tab) {
    SettingsWindowController& controller = shared();
    controller.present(tab);
    return controller;
}

SettingsWindowController::SettingsWindowController(SettingsServices services)
    : m_services(withDefaults(std::move(services))), m_tabs(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("quonk settings"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setFixedSize(520, 470);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_tabs);

    m_general = new GeneralTab(*this);
    m_keyBindings = new KeyBindingsTab(*this);
    m_account = new AccountTab(*this);
    m_advanced = new AdvancedTab(*this);
    m_destinations = new DestinationsTab(*this);
    m_tabs->addTab(m_general, QStringLiteral("General"));
    m_tabs->addTab(m_keyBindings, QStringLiteral("Key Bindings"));
    m_tabs->addTab(m_account, QStringLiteral("Account"));
    m_tabs->addTab(m_advanced, QStringLiteral("Advanced"));
    m_tabs->addTab(m_destinations, QStringLiteral("Destinations"));

    // The usual keys of a desktop window.
    const auto addKey = [this](QKeySequence keys, std::function<void()> act) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, std::move(act));
        addAction(action);
    };
    addKey(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_services.quit(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { present(std::nullopt); });

    connect(m_advanced, &AdvancedTab::serversApplied, m_account, &AccountTab::refresh);
    connect(&Session::shared(), &Session::sessionChanged, m_account, &AccountTab::refresh);
}

SettingsWindowController::~SettingsWindowController() {
    // The recorders go with the tabs, after the services they would need.
    m_keyBindings->stopRecording();
}

void SettingsWindowController::present(std::optional<SettingsTab> tab) {
    if (tab)
        m_tabs->setCurrentIndex(int(*tab));
    refreshAll();
    // A window that is open keeps its place.
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::show();
    raise();
    activateWindow();
    const bool loggedIn = Session::shared().isLoggedIn();
    if (tab == SettingsTab::account && !loggedIn)
        m_account->focusEmail();
    if (loggedIn)
        detach(this, "Checking the saved login", Session::shared().verifyStoredLogin());
}

void SettingsWindowController::showAlert(QString title, QString text) {
    Alert alert;
    alert.message = std::move(title);
    alert.informative = std::move(text);
    detach(this, "Showing an alert", m_services.alerts->present(std::move(alert), this));
}

QCoro::Task<AlertAnswer> SettingsWindowController::present(Alert alert) {
    return m_services.alerts->present(std::move(alert), this);
}

void SettingsWindowController::refreshAll() {
    m_general->refresh();
    m_keyBindings->refresh();
    m_account->refresh();
    m_advanced->refresh();
    m_destinations->refresh();
}

SettingsTab SettingsWindowController::selectedTab() const {
    return SettingsTab(m_tabs->currentIndex());
}

void SettingsWindowController::beep() const {
    m_services.beep();
}

void SettingsWindowController::closeEvent(QCloseEvent* event) {
    // Losing focus ends editing, so an edited server address is applied.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    m_keyBindings->stopRecording();
    QWidget::closeEvent(event);
}

void SettingsWindowController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_general->refresh();
    QWidget::changeEvent(event);
}
