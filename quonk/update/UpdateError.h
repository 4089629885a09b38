#pragma once

#include "QuonkKit/QuonkError.h"

// Why an update was not installed. `System` carries the description of a
// failure of the file system or a process.
class UpdateError : public ClientError {
public:
    enum class Kind { BadAddress, Download, Unzip, NotQuonk, NotNewer, System };

    static UpdateError badAddress(QString address);
    static UpdateError download(int status);
    static UpdateError unzip();
    static UpdateError notQuonk();
    static UpdateError notNewer();
    static UpdateError system(QString description);

    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    UpdateError(Kind kind, QString text, int status);
    Kind m_kind;
    QString m_text;
    int m_status;
};
