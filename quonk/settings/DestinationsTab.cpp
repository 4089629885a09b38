#include "quonk/settings/DestinationsTab.h"

#include "quonk/core/Detached.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/upload/TestUpload.h"
#include "quonk/upload/UploaderImport.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Kind = CustomUploader::Kind;

// Whether the uploader is offered for the kind: the kinds its file names, or
// images, files and text for one that names none.
bool takes(const CustomUploader& uploader, Kind kind) {
    return uploader.kinds.isEmpty() ? kind != Kind::Url : uploader.kinds.contains(kind);
}

QComboBox* kindBox(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    return box;
}

} // namespace

DestinationsTab::DestinationsTab(SettingsWindowController& owner, UploaderStore store)
    : m_owner(owner), m_store(std::move(store)), m_list(new QListWidget(this)),
      m_remove(new QPushButton(QStringLiteral("Remove"), this)),
      m_test(new QPushButton(QStringLiteral("Test Upload"), this)), m_testResult(new QLabel(this)),
      m_image(kindBox(QStringLiteral("imageDestination"), this)),
      m_file(kindBox(QStringLiteral("fileDestination"), this)),
      m_text(kindBox(QStringLiteral("textDestination"), this)),
      m_url(kindBox(QStringLiteral("urlShortener"), this)) {
    auto* page = new QVBoxLayout(this);

    m_list->setObjectName(QStringLiteral("destinationList"));
    page->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    auto* import = new QPushButton(QStringLiteral("Import…"), this);
    import->setObjectName(QStringLiteral("importUploaderButton"));
    m_remove->setObjectName(QStringLiteral("removeUploaderButton"));
    m_test->setObjectName(QStringLiteral("testUploadButton"));
    buttons->addWidget(import);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_test);
    page->addLayout(buttons);
    m_testResult->setObjectName(QStringLiteral("testUploadResult"));
    // Hosts' replies are shown as they are, never as markup.
    m_testResult->setTextFormat(Qt::PlainText);
    m_testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_testResult->setWordWrap(true);
    page->addWidget(m_testResult);

    auto* current = new QGroupBox(QStringLiteral("Send To"), this);
    auto* rows = new QFormLayout(current);
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->addRow(QStringLiteral("Images and captures:"), m_image);
    rows->addRow(QStringLiteral("Files:"), m_file);
    rows->addRow(QStringLiteral("Text:"), m_text);
    rows->addRow(QStringLiteral("URL shortener:"), m_url);
    page->addWidget(current);

    connect(import, &QPushButton::clicked, this, &DestinationsTab::chooseFile);
    connect(m_remove, &QPushButton::clicked, this,
            [this] { detach(this, "Removing a custom uploader", removeSelected()); });
    connect(m_test, &QPushButton::clicked, this,
            [this] { detach(this, "Testing a destination", testSelected()); });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_remove->setEnabled(row > 0); });
    for (const auto& [box, kind] : {std::pair{m_image, Kind::Image}, std::pair{m_file, Kind::File},
                                    std::pair{m_text, Kind::Text}, std::pair{m_url, Kind::Url}}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, box = box, kind = kind] {
            if (m_filling)
                return;
            const QString name = box->currentData().toString();
            m_store.setCurrent(kind, name.isEmpty() ? std::nullopt : std::optional(name));
        });
    }
}

void DestinationsTab::refresh() {
    const std::optional<QString> before = selected();
    const QList<CustomUploader> uploaders = m_store.list();
    m_filling = true;
    m_list->clear();
    m_list->addItem(CustomUploader::serviceName());
    int row = 0;
    for (const CustomUploader& uploader : uploaders) {
        m_list->addItem(uploader.name);
        if (before == uploader.name)
            row = m_list->count() - 1;
    }
    m_list->setCurrentRow(row);
    m_remove->setEnabled(row > 0);
    fillKind(m_image, Kind::Image, uploaders);
    fillKind(m_file, Kind::File, uploaders);
    fillKind(m_text, Kind::Text, uploaders);
    fillKind(m_url, Kind::Url, uploaders);
    m_filling = false;
}

void DestinationsTab::fillKind(QComboBox* box, Kind kind, const QList<CustomUploader>& uploaders) {
    box->clear();
    box->addItem(kind == Kind::Url ? QStringLiteral("None") : CustomUploader::serviceName(),
                 QString());
    const std::optional<QString> current = m_store.current(kind);
    for (const CustomUploader& uploader : uploaders) {
        // One chosen elsewhere (quonk-cli) for a kind its file does not name still shows.
        if (takes(uploader, kind) || current == uploader.name)
            box->addItem(uploader.name, uploader.name);
    }
    const int index = current ? box->findData(*current) : 0;
    box->setCurrentIndex(std::max(index, 0));
}

std::optional<QString> DestinationsTab::selected() const {
    const int row = m_list->currentRow();
    if (row <= 0)
        return std::nullopt;
    return m_list->item(row)->text();
}

void DestinationsTab::chooseFile() {
    auto* dialog = new QFileDialog(&m_owner, QStringLiteral("Import Uploader"), QDir::homePath(),
                                   QStringLiteral("Custom uploaders (*.sxcu)"));
    dialog->setObjectName(QStringLiteral("importUploaderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        detach(this, "Importing a custom uploader", importFile(path));
    });
    dialog->open();
}

QCoro::Task<> DestinationsTab::importFile(QString path) {
    const QPointer<DestinationsTab> self(this);
    co_await UploaderImport::importFile(m_owner.services().alerts, path);
    if (self)
        refresh();
}

QCoro::Task<> DestinationsTab::removeSelected() {
    const std::optional<QString> name = selected();
    if (!name)
        co_return;
    const QPointer<DestinationsTab> self(this);
    Alert alert;
    alert.message = QStringLiteral("Remove the uploader “%1”?").arg(*name);
    alert.informative =
        QStringLiteral("What goes to it goes to quonk again; links need no shortening.");
    alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    const AlertAnswer answer = co_await m_owner.present(alert);
    if (!self || answer.button != AlertAnswer::firstButton)
        co_return;
    m_store.remove(*name);
    refresh();
}

QCoro::Task<> DestinationsTab::testSelected() {
    const std::optional<QString> destination = selected();
    const QPointer<DestinationsTab> self(this);
    m_test->setEnabled(false);
    m_testResult->setText(QStringLiteral("Uploading a test picture…"));
    const TestUpload::Result result =
        co_await TestUpload::send(destination, m_owner.services().alerts);
    if (!self)
        co_return;
    m_test->setEnabled(true);
    m_testResult->setText(result.succeeded ? QStringLiteral("Uploaded: ") + result.text
                                           : QStringLiteral("Failed: ") + result.text);
}
