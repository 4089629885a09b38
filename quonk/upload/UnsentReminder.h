#pragma once

#include <QObject>
#include <QString>

class UploadManager;

// Offers, once, to retry the uploads that are waiting: at start when logged
// in, and after the first successful upload since something was kept. Its
// "Retry All" button retries them all.
class UnsentReminder : public QObject {
    Q_OBJECT
public:
    explicit UnsentReminder(UploadManager& uploads, QObject* parent = nullptr);

    // At start, once the stored login is known.
    void offerAtStart();

    // "1 upload wasn't sent." and the plural.
    static QString text(qsizetype count);

private:
    void offer();

    UploadManager& m_uploads;
    // Something is waiting that has not been offered yet.
    bool m_pending = true;
};
