#pragma once

#include <QString>
#include <optional>

// A logged-in account as the "auth" operation describes it.
struct AuthResult {
    qint64 accountType = 0;
    QString apiKey;
    QString expiry;
    qint64 usage = 0;

    // Absent when the service refused the login or key; throws
    // QuonkError::unexpectedResponse when the first field is not a number.
    static std::optional<AuthResult> parse(const QString& reply);

    friend bool operator==(const AuthResult&, const AuthResult&) = default;
};
