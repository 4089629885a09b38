#pragma once

#include "CliOptions.h"

#include <QCoroTask>
#include <QTextStream>

// quonk-cli's custom uploader commands: "uploaders import|list|remove|use"
// and "up --uploader". Each returns the exit status, 0 or 1.
class UploaderCommands {
public:
    UploaderCommands(const CliOptions& options, QTextStream& out, QTextStream& err);

    int manage();
    QCoro::Task<int> upload();

private:
    int import(const QString& path);
    int list();
    int remove(const QString& name);
    int use(const QString& name);

    const CliOptions& m_options;
    QTextStream& m_out;
    QTextStream& m_err;
};
