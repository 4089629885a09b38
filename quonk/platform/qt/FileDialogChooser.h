#pragma once

#include "quonk/platform/FileChooser.h"

// A QFileDialog shown without a nested event loop.
class FileDialogChooser : public FileChooser {
public:
    QCoro::Task<QStringList> chooseImages() override;
};
