#include "quonk/upload/UploaderQuestions.h"

#include "quonk/platform/AlertPresenter.h"

namespace UploaderQuestions {

QCoro::Task<std::optional<QHash<QString, QString>>>
ask(AlertPresenter* alerts, QString uploaderName, QList<UploaderQuestion> questions) {
    QHash<QString, QString> answers;
    for (const UploaderQuestion& question : questions) {
        Alert alert;
        alert.style = Alert::Style::Information;
        alert.informative =
            QStringLiteral("The uploader “%1” asks before each upload.").arg(uploaderName);
        if (question.kind == UploaderQuestion::Kind::Prompt) {
            alert.message = question.title.isEmpty() ? QStringLiteral("Input") : question.title;
            alert.fieldPlaceholder = question.defaultText;
            alert.buttons = {QStringLiteral("Upload"), QStringLiteral("Cancel")};
        } else {
            alert.message = QStringLiteral("Choose one:");
            alert.buttons = question.options;
            alert.buttons.append(QStringLiteral("Cancel"));
        }
        const AlertAnswer answer = co_await alerts->present(alert);
        const int chosen = answer.button - AlertAnswer::firstButton;
        if (chosen < 0 || chosen >= alert.buttons.size() - 1)
            co_return std::nullopt;
        if (question.kind == UploaderQuestion::Kind::Prompt)
            answers.insert(question.key(),
                           answer.fieldText.isEmpty() ? question.defaultText : answer.fieldText);
        else
            answers.insert(question.key(), question.options[chosen]);
    }
    co_return answers;
}

} // namespace UploaderQuestions
