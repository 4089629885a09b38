#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// QtKeychain names the items it writes itself and renames them on every
// write; these read and set the label through the Secret Service directly.
// Without a Secret Service on the bus there is no label and setting one does
// nothing.
namespace SecretServiceLabel {

QCoro::Task<std::optional<QString>> label(QString service, QString account);
QCoro::Task<> setLabel(QString service, QString account, QString label);

} // namespace SecretServiceLabel
