#pragma once

#include <QObject>
#include <QString>

class Clipboard;
class UploadManager;

// What the user hears of each upload: the link on the clipboard, the
// notifications, the success sound and the browser, as the preferences say.
class UploadCompletion : public QObject {
    Q_OBJECT
public:
    // Without a clipboard the link is not copied.
    UploadCompletion(UploadManager& uploads, Clipboard* clipboard, QObject* parent = nullptr);

private:
    void succeeded(const QString& link);
    // `problem`: why the link is not on the clipboard, empty when it is.
    void announce(const QString& link, const QString& problem);

    Clipboard* m_clipboard;
};
