#include "quonk/upload/TestUpload.h"

#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/CustomUploaderError.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkKit/UploaderStore.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/core/UploadFailure.h"
#include "quonk/upload/UploaderQuestions.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace TestUpload {

namespace {

const QString fileName = QStringLiteral("quonk test.png");

QCoro::Task<Result> toService() {
    const std::optional<QString> key = Session::shared().apiKey();
    if (!Session::shared().isLoggedIn() || !key)
        co_return Result{false, QStringLiteral("Log in to quonk in the Account tab first.")};
    try {
        const UploadResult result =
            co_await AppInfo::makeClient(Prefs::apiURL()).upload(*key, picture(), fileName);
        if (result.succeeded())
            co_return Result{true, *result.url};
        const std::optional<UploadFailure> failure = UploadFailure::forStatus(result.status);
        co_return Result{false,
                         failure ? failure->message : QStringLiteral("Authentication failure")};
    } catch (const ClientError& error) {
        co_return Result{false, error.description()};
    }
}

QCoro::Task<Result> toCustom(QString name, AlertPresenter* alerts) {
    const std::optional<CustomUploader> uploader = UploaderStore().find(name);
    if (!uploader)
        co_return Result{false,
                         QStringLiteral("The custom uploader %1 is no longer there.").arg(name)};
    QHash<QString, QString> answers;
    if (!uploader->questions().isEmpty()) {
        const auto asked =
            alerts ? co_await UploaderQuestions::ask(alerts, name, uploader->questions())
                   : std::nullopt;
        if (!asked)
            co_return Result{false, QStringLiteral("Cancelled.")};
        answers = *asked;
    }
    UploadInput input;
    input.kind = CustomUploader::Kind::Image;
    input.fileName = fileName;
    input.data = picture();
    try {
        const CustomUploadResult result =
            co_await CustomUploaderClient(*uploader, AppInfo::userAgent()).upload(input, answers);
        co_return Result{true, result.url};
    } catch (const ClientError& error) {
        co_return Result{false, name + QStringLiteral(": ") + error.description()};
    }
}

} // namespace

QByteArray picture() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x2d, 0x7d, 0xd2));
    QPainter painter(&image);
    painter.fillRect(16, 16, 32, 32, Qt::white);
    painter.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

QCoro::Task<Result> send(std::optional<QString> destination, AlertPresenter* alerts) {
    if (destination)
        co_return co_await toCustom(*destination, alerts);
    co_return co_await toService();
}

} // namespace TestUpload
