#include "quonk/settings/GeneralTab.h"

#include "quonk/core/Prefs.h"
#include "quonk/platform/LoginItemService.h"
#include "quonk/settings/RecordingOptions.h"
#include "quonk/settings/SettingsWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The key does double duty as the Prefs key and, with "Check" appended, the object name. Only the
// pointer is captured, so the key has to outlive the check box, as a constant does.
QCheckBox* prefCheck(const QString& title, const char* key, QWidget* parent) {
    auto* check = new QCheckBox(title, parent);
    check->setObjectName(QString::fromLatin1(key) + QStringLiteral("Check"));
    // Uses clicked rather than toggled: clicked comes from the user and not from setChecked(), so
    // refresh() doesn't write the values back.
    QObject::connect(check, &QCheckBox::clicked, check,
                     [key](bool on) { Prefs::set(QString::fromLatin1(key), on); });
    return check;
}

} // namespace

GeneralTab::GeneralTab(SettingsWindowController& owner) : m_owner(owner) {
    auto* page = new QVBoxLayout(this);

    auto* onSuccess = new QGroupBox(QStringLiteral("On successful quonk"), this);
    auto* onSuccessRows = new QVBoxLayout(onSuccess);
    m_copyLink = prefCheck(QStringLiteral("Copy link to clipboard"), Prefs::Key::copyLink, this);
    m_sound = prefCheck(QStringLiteral("Play a notification sound"), Prefs::Key::playSound, this);
    m_browser = prefCheck(QStringLiteral("Open link in browser"), Prefs::Key::openBrowser, this);
    onSuccessRows->addWidget(m_copyLink);
    onSuccessRows->addWidget(m_sound);
    onSuccessRows->addWidget(m_browser);
    page->addWidget(onSuccess);

    auto* general = new QGroupBox(QStringLiteral("General Settings"), this);
    auto* generalRows = new QVBoxLayout(general);
    m_loginItem = new QCheckBox(QStringLiteral("Start quonk on login"), this);
    m_loginItem->setObjectName(QStringLiteral("loginItemCheck"));
    connect(m_loginItem, &QCheckBox::clicked, this, &GeneralTab::toggleLoginItem);
    m_saveCopy =
        prefCheck(QStringLiteral("Save a local copy of image"), Prefs::Key::saveCopy, this);
    // Enables the folder row.
    connect(m_saveCopy, &QCheckBox::clicked, this, &GeneralTab::refresh);
    m_saveFolder = new QLineEdit(this);
    m_saveFolder->setObjectName(QStringLiteral("saveFolderField"));
    m_saveFolder->setReadOnly(true);
    m_chooseFolder = new QPushButton(QStringLiteral("Choose…"), this);
    m_chooseFolder->setObjectName(QStringLiteral("saveFolderButton"));
    connect(m_chooseFolder, &QPushButton::clicked, this, &GeneralTab::chooseSaveFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->setContentsMargins(20, 0, 0, 0);
    folderRow->addWidget(m_saveFolder, 1);
    folderRow->addWidget(m_chooseFolder);
    m_afterCapture = new QComboBox(this);
    m_afterCapture->setObjectName(QStringLiteral("afterCaptureBox"));
    m_afterCapture->addItem(QStringLiteral("Upload at once"), Prefs::afterCaptureUploads);
    m_afterCapture->addItem(QStringLiteral("Open the editor"), Prefs::afterCaptureEdits);
    connect(m_afterCapture, &QComboBox::activated, this, [this](int index) {
        Prefs::set(QString::fromLatin1(Prefs::Key::afterCapture),
                   m_afterCapture->itemData(index).toInt());
    });
    auto* afterCaptureRow = new QHBoxLayout;
    auto* afterCaptureLabel = new QLabel(QStringLiteral("After capture:"), this);
    afterCaptureLabel->setBuddy(m_afterCapture);
    afterCaptureRow->addWidget(afterCaptureLabel);
    afterCaptureRow->addWidget(m_afterCapture);
    afterCaptureRow->addStretch();
    generalRows->addWidget(m_loginItem);
    generalRows->addWidget(m_saveCopy);
    generalRows->addLayout(folderRow);
    generalRows->addLayout(afterCaptureRow);
    page->addWidget(general);

    auto* recording = new QGroupBox(QStringLiteral("Screen Recording"), this);
    auto* recordingRows = new QVBoxLayout(recording);
    m_permission = new QLabel(this);
    m_permission->setObjectName(QStringLiteral("permissionLabel"));
    m_permission->setWordWrap(true);
    m_permissionButton = new QPushButton(QStringLiteral("Open System Settings…"), this);
    m_permissionButton->setObjectName(QStringLiteral("permissionButton"));
    connect(m_permissionButton, &QPushButton::clicked, this,
            [this] { m_owner.services().openScreenSettings(); });
    recordingRows->addWidget(m_permission);
    recordingRows->addWidget(m_permissionButton, 0, Qt::AlignLeft);
    m_recordingOptions = new RecordingOptions(this);
    recordingRows->addWidget(m_recordingOptions);
    page->addWidget(recording);
    page->addStretch();
}

void GeneralTab::refresh() {
    m_copyLink->setChecked(Prefs::boolValue(Prefs::Key::copyLink));
    m_sound->setChecked(Prefs::boolValue(Prefs::Key::playSound));
    m_browser->setChecked(Prefs::boolValue(Prefs::Key::openBrowser));
    m_loginItem->setChecked(m_owner.services().loginItem->isEnabled());
    const bool saveCopy = Prefs::boolValue(Prefs::Key::saveCopy);
    m_saveCopy->setChecked(saveCopy);
    m_saveFolder->setText(Prefs::string(Prefs::Key::saveFolder).value_or(QString()));
    m_saveFolder->setEnabled(saveCopy);
    m_chooseFolder->setEnabled(saveCopy);
    m_afterCapture->setCurrentIndex(
        m_afterCapture->findData(int(Prefs::integer(Prefs::Key::afterCapture))));

    const bool allowed = m_owner.services().screenAccess();
    m_permission->setText(allowed ? QStringLiteral("quonk is allowed to record the screen.")
                                  : QStringLiteral("quonk can't capture other apps' windows until "
                                                   "you allow it in System Settings > Privacy & "
                                                   "Security > Screen Recording."));
    m_permissionButton->setVisible(!allowed);
    m_recordingOptions->refresh();
}

void GeneralTab::toggleLoginItem() {
    LoginItemService* loginItem = m_owner.services().loginItem;
    // The click has already flipped the box, so isChecked() is the state the user wants. A
    // returned value is the reason for a failure.
    if (const auto failure = loginItem->setEnabled(m_loginItem->isChecked()))
        m_owner.showAlert(QStringLiteral("Couldn't change the login item"), *failure);
    // Shows what the service reports, not what was asked for. If switching on fails and the item
    // is still off, the fresh tick disappears again; setChecked() doesn't emit clicked, so this
    // slot isn't re-entered.
    m_loginItem->setChecked(loginItem->isEnabled());
}

void GeneralTab::chooseSaveFolder() {
    auto* dialog = new QFileDialog(&m_owner);
    dialog->setObjectName(QStringLiteral("saveFolderDialog"));
    // The dialog is on the heap because it outlives this method; closing it, with or without a
    // choice, deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog->setDirectory(Prefs::string(Prefs::Key::saveFolder).value_or(QString()));
    dialog->setWindowModality(Qt::WindowModal);
    // Runs only when a folder is accepted, so cancelling leaves the stored one alone. With this
    // tab as context, the connection ends if the tab is destroyed first.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (folder.isEmpty())
            return;
        Prefs::set(QString::fromLatin1(Prefs::Key::saveFolder), folder);
        // Brings the new path from Prefs into the read-only field.
        refresh();
    });
    // Returns immediately, unlike exec(); the choice arrives later through the handler above.
    dialog->open();
}
