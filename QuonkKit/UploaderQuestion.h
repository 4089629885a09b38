#pragma once

#include <QString>
#include <QStringList>

// A question a custom uploader asks before each upload: free text
// ({prompt:Title|Default}) or one of a few choices ({select:a|b|c}).
struct UploaderQuestion {
    enum class Kind { Prompt, Select };

    Kind kind = Kind::Prompt;
    QString title;
    QString defaultText;
    QStringList options;

    // Equal questions share one answer.
    QString key() const {
        return (kind == Kind::Prompt ? QStringLiteral("prompt:") : QStringLiteral("select:")) +
               title + u'\x1f' + defaultText + u'\x1f' + options.join(u'\x1f');
    }
};
