#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>

class LinkOpener;
class UploadManager;

// "Unsent Uploads (N)": the uploads kept for a retry, each with "Retry",
// "Show in Folder" and "Discard", and "Retry All" above them. Hidden while
// nothing waits; rebuilt whenever the list changes.
class UnsentMenu : public QMenu {
    Q_OBJECT
public:
    explicit UnsentMenu(QWidget* parent = nullptr);

    // Where "Show in Folder" goes; absent: the item does nothing.
    void setUp(LinkOpener* opener);
    void observe(UploadManager& uploads);

    QAction* retryAllItem() const { return m_retryAll; }
    // The submenus of the uploads, oldest first.
    const QList<QMenu*>& items() const { return m_items; }

private:
    void rebuild();

    QPointer<UploadManager> m_uploads;
    LinkOpener* m_opener = nullptr;
    QAction* m_retryAll;
    QList<QMenu*> m_items;
};
