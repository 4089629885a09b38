#include "CliCommands.h"
#include "CliOptions.h"
#include "quonk/core/SecretServiceStore.h"
#include "quonk/core/Session.h"

#include <QCoreApplication>
#include <QTimer>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const auto options = CliOptions::parse(app.arguments(), error);
    if (!options) {
        std::cerr << "quonk-cli: " << error.toStdString() << '\n'
                  << CliOptions::usage().toStdString();
        return 2;
    }
    std::optional<QString> apiKey;
    if (const QByteArray fromEnvironment = qgetenv("QUONK_API_KEY"); !fromEnvironment.isEmpty()) {
        apiKey = QString::fromUtf8(fromEnvironment);
    }
    SecretServiceStore secrets;
    // A script has no desktop login racing the keyring: no retry.
    Session::shared().setUp(&secrets, nullptr, std::chrono::milliseconds(0));
    CliCommands commands(*options, apiKey, &secrets);
    int status = 1;
    auto task = [&]() -> QCoro::Task<> {
        status = co_await commands.run();
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, &app, [&] { task(); });
    app.exec();
    return status;
}
