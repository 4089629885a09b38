#include "quonk/menubar/UploadToMenu.h"

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>

namespace {

using Kind = CustomUploader::Kind;

} // namespace

UploadToMenu::UploadToMenu(QWidget* parent, UploaderStore store)
    : QMenu(QStringLiteral("Upload To"), parent), m_store(std::move(store)) {
    connect(this, &QMenu::aboutToShow, this, &UploadToMenu::rebuild);
    rebuild();
}

void UploadToMenu::rebuild() {
    clear();
    auto* group = new QActionGroup(this);
    const std::optional<QString> current = m_store.current(Kind::Image);
    const auto add = [&](const QString& title, std::optional<CustomUploader> uploader) {
        QAction* item = addAction(title);
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setChecked(uploader ? current == uploader->name : !current);
        connect(item, &QAction::triggered, this,
                [this, uploader = std::move(uploader)] { choose(uploader); });
    };
    add(QStringLiteral("quonk"), std::nullopt);
    for (const CustomUploader& uploader : m_store.list())
        add(uploader.name, uploader);
    addSeparator();
    connect(addAction(QStringLiteral("Import Uploader…")), &QAction::triggered, this,
            &UploadToMenu::chooseFile);
}

void UploadToMenu::choose(const std::optional<CustomUploader>& uploader) {
    if (!uploader) {
        for (const Kind kind : {Kind::Image, Kind::File, Kind::Text})
            m_store.setCurrent(kind, std::nullopt);
        return;
    }
    // One that names no kind is taken for captures.
    const QList<Kind> kinds = uploader->kinds.isEmpty() ? QList{Kind::Image} : uploader->kinds;
    for (const Kind kind : kinds)
        m_store.setCurrent(kind, uploader->name);
}

void UploadToMenu::chooseFile() {
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Import Uploader"), QDir::homePath(),
                                   QStringLiteral("Custom uploaders (*.sxcu)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &UploadToMenu::importChosen);
    dialog->open();
}
