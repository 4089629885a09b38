#pragma once

#include "QuonkKit/UploaderQuestion.h"

#include <QCoroTask>
#include <QHash>
#include <optional>

class AlertPresenter;

// Asks a custom uploader's questions ({prompt:…} and {select:…}) in small
// alerts before an upload goes to it.
namespace UploaderQuestions {

// The answers by UploaderQuestion::key(); absent when the user cancelled.
// An empty prompt takes its default text.
QCoro::Task<std::optional<QHash<QString, QString>>>
ask(AlertPresenter* alerts, QString uploaderName, QList<UploaderQuestion> questions);

} // namespace UploaderQuestions
