#include "quonk/menubar/RecentUploads.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <QTextBoundaryFinder>

namespace RecentUploads {

QString title(const QString& fileName) {
    // Characters as the user sees them: an accent or an emoji is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, fileName);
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

bool isPicture(const QString& fileName) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.name().startsWith(u"image/") &&
           QImageReader::supportedMimeTypes().contains(type.name().toLatin1());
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
