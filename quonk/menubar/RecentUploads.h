#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>

class QMenu;
class QPixmap;

namespace RecentUploads {

// How many uploads the menu lists.
inline constexpr int count = 5;

// The name as listed: names of 49 characters or more are cut to 45 and "…".
QString title(const QString& fileName);

// The desktop icon theme's icon for the file's type, or a generic file icon.
QIcon fileIcon(const QString& fileName);
// The thumbnail as the first item of an upload's submenu, opening its link.
void showThumbnail(QMenu& menu, const QPixmap& picture, const QString& link);
// A picture the editor can open, by its name.
bool isPicture(const QString& fileName);

// The service's upload time (UTC, "2024-03-02 10:00:00"); invalid for a
// text that is no time.
QDateTime serviceTime(const QString& timestamp);

// That time in the user's time zone and locale; a text that is no time is
// shown as received.
QString localTime(const QString& timestamp);

} // namespace RecentUploads
