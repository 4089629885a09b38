#pragma once

#include "quonk/platform/FileChooser.h"

#include <QCoroSignal>
#include <QObject>

// A file dialog that stays open until the test answers it.
class ScriptedFileChooser : public QObject, public FileChooser {
    Q_OBJECT
public:
    QCoro::Task<QStringList> chooseImages() override {
        ++opened;
        const QStringList chosen = co_await qCoro(this, &ScriptedFileChooser::answered);
        co_return chosen;
    }
    // Closes the open dialog with these files (none: cancelled).
    void answer(const QStringList& files) { emit answered(files); }

    int opened = 0;

signals:
    void answered(QStringList files);
};
