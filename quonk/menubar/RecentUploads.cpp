#include "quonk/menubar/RecentUploads.h"

#include "quonk/core/AppInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QStyle>
#include <QTextBoundaryFinder>

namespace RecentUploads {

QString title(const QString& fileName) {
    // Characters as the user sees them: an accent or an emoji is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, fileName);
    // ends.at(n) is the offset just after character n + 1, so index 44 cuts behind the 45th
    // without splitting one.
    QList<qsizetype> ends;
    while (finder.toNextBoundary() != -1)
        ends.append(finder.position());
    if (ends.size() < 49)
        return fileName;
    return fileName.left(ends.at(44)) + QStringLiteral("…");
}

QIcon fileIcon(const QString& fileName) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // One icon per kind of file: the menu is made anew after every upload, and
    // each new icon would keep pictures of its own.
    static QHash<QString, QIcon> icons;
    if (const auto found = icons.constFind(type.name()); found != icons.cend())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-octet-stream"));
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    icons.insert(type.name(), icon);
    return icon;
}

void showThumbnail(QMenu& menu, const QPixmap& picture, const QString& link) {
    // A plain item with the picture as its icon: a tray that shows the menu
    // over DBusMenu exports only actions, never widgets.
    auto* item = new QAction(QIcon(picture), QString(), &menu);
    QObject::connect(item, &QAction::triggered, &menu, [link] { AppInfo::open(link); });
    menu.insertAction(menu.actions().value(0), item);
    // Where Qt draws the menu itself, the thumbnail is shown larger than a
    // small icon, within bounds so the other items stay near the edge.
    const QSize size = picture.deviceIndependentSize().toSize();
    menu.setStyleSheet(QStringLiteral("QMenu { icon-size: %1px; }")
                           .arg(std::min(std::max(size.width(), size.height()), 96)));
}

bool isPicture(const QString& fileName) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    return type.name().startsWith(u"image/") && readable.contains(type.name().toLatin1());
}

QDateTime serviceTime(const QString& timestamp) {
    QString iso = timestamp.trimmed();
    if (iso.size() > 10 && iso.at(10) == u' ')
        iso[10] = u'T';
    QDateTime time = QDateTime::fromString(iso, Qt::ISODate);
    // Without a zone of its own the text is the service's UTC.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time;
}

QString localTime(const QString& timestamp) {
    const QDateTime time = serviceTime(timestamp);
    if (!time.isValid())
        return timestamp;
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace RecentUploads
