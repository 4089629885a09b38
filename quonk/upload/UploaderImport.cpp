#include "quonk/upload/UploaderImport.h"

#include "QuonkKit/UploaderStore.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/platform/AlertPresenter.h"

#include <QFile>
#include <QFileInfo>

namespace UploaderImport {

bool isUploaderFile(const QString& path) {
    return path.endsWith(QStringLiteral(".sxcu"), Qt::CaseInsensitive);
}

QCoro::Task<> importFile(AlertPresenter* alerts, QString path) {
    const QString shownName = QFileInfo(path).fileName();
    QFile file(path);
    QByteArray bytes;
    auto parsed = file.open(QIODevice::ReadOnly)
                      ? CustomUploader::parse(bytes = file.readAll())
                      : std::variant<CustomUploader, QString>(file.errorString());
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        qCWarning(logger, "The custom uploader %s was refused", qUtf8Printable(shownName));
        Alert alert;
        alert.message = QStringLiteral("quonk can't use the uploader in %1.").arg(shownName);
        alert.informative = *refusal;
        alert.style = Alert::Style::Critical;
        co_await alerts->present(alert);
        co_return;
    }
    const CustomUploader uploader = std::get<CustomUploader>(std::move(parsed));
    UploaderStore store;
    if (store.find(uploader.name)) {
        Alert alert;
        alert.message = QStringLiteral("Replace the uploader “%1”?").arg(uploader.name);
        alert.informative = QStringLiteral("An uploader of that name is there already.");
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        const AlertAnswer answer = co_await alerts->present(alert);
        if (answer.button != AlertAnswer::firstButton)
            co_return;
    }
    QString error;
    if (!store.add(bytes, uploader, &error)) {
        qCCritical(logger, "Couldn't keep the custom uploader: %s", qUtf8Printable(error));
        Notifier::shared().show(QStringLiteral("An error occurred"),
                                QStringLiteral("The uploader couldn't be kept: ") + error);
        co_return;
    }
    Notifier::shared().show(
        QStringLiteral("Uploader imported"),
        QStringLiteral("Choose “%1” in Upload To to send captures there.").arg(uploader.name));
}

} // namespace UploaderImport
