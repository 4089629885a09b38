#pragma once

#include "CliOptions.h"

#include <QCoroTask>
#include <QTextStream>

class QuonkClient;

// The commands of quonk-cli. Each returns the process exit status: 0 on
// success, 1 when the service or the connection failed.
class CliCommands {
public:
    // The key given in the environment wins over the stored login.
    CliCommands(CliOptions options, std::optional<QString> apiKey);

    QCoro::Task<int> run();

private:
    QuonkClient client() const;
    QCoro::Task<bool> requireKey();
    QCoro::Task<int> upload();
    QCoro::Task<int> history();
    QCoro::Task<int> deleteUpload();
    QCoro::Task<int> thumbnail();
    QCoro::Task<int> latestBuild();
    QCoro::Task<int> login();
    QCoro::Task<int> logout();
    std::optional<qint64> uploadId();

    CliOptions m_options;
    QString m_apiURL;
    std::optional<QString> m_apiKey;
    // The upload that delete and thumbnail act on.
    std::optional<qint64> m_id;
    QTextStream m_out;
    QTextStream m_err;
};
