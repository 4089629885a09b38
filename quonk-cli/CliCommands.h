#pragma once

#include "CliOptions.h"

#include <QCoroTask>
#include <QTextStream>

class QuonkClient;
class SecretStore;
struct HistoryReply;

// The commands of quonk-cli. Each returns the process exit status: 0 on
// success, 1 when the service refused, the connection failed or the server
// gave something that is not printed (a link other than http or https).
// Server text is printed without control characters.
class CliCommands {
public:
    // The key given in the environment wins over the stored login.
    // The login goes to `secrets`.
    CliCommands(CliOptions options, std::optional<QString> apiKey, SecretStore* secrets);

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
    QCoro::Task<int> webLogin();
    int printHistory(const HistoryReply& reply);
    std::optional<qint64> uploadId();

    CliOptions m_options;
    QString m_apiURL;
    std::optional<QString> m_apiKey;
    SecretStore* m_secrets;
    // The upload that delete and thumbnail act on.
    std::optional<qint64> m_id;
    QTextStream m_out;
    QTextStream m_err;
};
