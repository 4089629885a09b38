#pragma once

#include "quonk/platform/Alert.h"
#include "quonk/settings/SettingsServices.h"
#include "quonk/settings/SettingsTab.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class AccountTab;
class AdvancedTab;
class DestinationsTab;
class GeneralTab;
class KeyBindingsTab;
class QTabWidget;

// The one settings window: General, Key Bindings, Account, Advanced and
// Destinations.
// Made on first use and kept for the whole run; closing only hides it.
class SettingsWindowController : public QWidget {
    Q_OBJECT
public:
    // Once at start-up, before anything shows the window.
    static void setUp(SettingsServices services);
    // The entry point for every other subsystem: makes the window if needed,
    // selects `tab` (absent: the tab stays) and brings the window forward.
    static SettingsWindowController& show(std::optional<SettingsTab> tab = std::nullopt);
    // The window, made on first use but not shown.
    static SettingsWindowController& shared();

    // The window with its own services; the application uses show().
    explicit SettingsWindowController(SettingsServices services);
    ~SettingsWindowController() override;

    void present(std::optional<SettingsTab> tab);
    // A message on the window when it is visible, free-standing otherwise;
    // nobody waits for it to be dismissed.
    void showAlert(QString title, QString text);
    // Shows a configured alert the same way and hands back the answer.
    QCoro::Task<AlertAnswer> present(Alert alert);
    // Every control from the stored settings and the session.
    void refreshAll();

    SettingsTab selectedTab() const;
    const SettingsServices& services() const { return m_services; }
    void beep() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SettingsServices m_services;
    QTabWidget* m_tabs;
    GeneralTab* m_general;
    KeyBindingsTab* m_keyBindings;
    AccountTab* m_account;
    AdvancedTab* m_advanced;
    DestinationsTab* m_destinations;
};
