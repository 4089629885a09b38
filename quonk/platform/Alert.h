#pragma once

#include <QStringList>
#include <optional>

// A standard alert: a message, an informative text, buttons in order (the
// first is the default; none means a single "OK") and an optional text field.
struct Alert {
    enum class Style { Information, Warning, Critical };

    QString message;
    QString informative;
    QStringList buttons;
    // Present: the alert carries a text field with this placeholder.
    std::optional<QString> fieldPlaceholder;
    Style style = Style::Warning;
};

// The chosen button, counted from 1000 for the first, and the field's text.
struct AlertAnswer {
    static constexpr int firstButton = 1000;

    int button = firstButton;
    QString fieldText;
};
