/*
 * Shows a picker for several images and suspends the calling coroutine until the user is done;
 * cancelling gives an empty list.
 */
#include "quonk/platform/qt/FileDialogChooser.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <memory>

QCoro::Task<QStringList> FileDialogChooser::chooseImages() {
    // Owned here, not deleted on close: the await below resumes through it.
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setWindowTitle(QStringLiteral("Upload File"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Upload"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList patterns;
    for (const char* suffix : {"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "avif", "tif",
                               "tiff", "bmp", "jp2", "j2k", "dng"})
        patterns << QStringLiteral("*.%1").arg(QLatin1String(suffix));
    dialog->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
    // open returns at once, so the event loop keeps running while the dialog is up.
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    // finished comes for accepting and for rejecting, so the result has to be looked at.
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (result != QDialog::Accepted)
        co_return QStringList();
    co_return dialog->selectedFiles();
}
