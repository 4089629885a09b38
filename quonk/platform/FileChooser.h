#pragma once

#include <QCoroTask>
#include <QStringList>

// The dialog in which the user picks image files to upload.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // The chosen files in the dialog's order; empty when the user cancelled.
    virtual QCoro::Task<QStringList> chooseImages() = 0;
};
