#include "AppIcon.h"
#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

// quonk-desktop-files HEAD OUT: writes OUT/in.quonk.Quonk.desktop from the
// entry's head and OUT/icons/hicolor/… for the build to install.
namespace {

constexpr char appId[] = "in.quonk.Quonk";

bool write(const QString& path, const QByteArray& data) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    std::fprintf(stderr, "quonk-desktop-files: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
}

bool writePicture(const QString& path, int pixels) {
    QDir().mkpath(path.section(u'/', 0, -2));
    if (AppIcon::picture(pixels).save(path, "PNG"))
        return true;
    std::fprintf(stderr, "quonk-desktop-files: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quonk-desktop-files ENTRY-HEAD OUT-DIR\n");
        return 2;
    }
    QFile head(QString::fromLocal8Bit(argv[1]));
    if (!head.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quonk-desktop-files: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString icons = out + QStringLiteral("/icons/hicolor/");
    bool ok = write(out + u'/' + appId + QStringLiteral(".desktop"),
                    DesktopEntry::withActions(head.readAll()));
    ok = write(icons + QStringLiteral("scalable/apps/") + appId + QStringLiteral(".svg"),
               AppIcon::scalableSvg()) &&
         ok;
    ok = write(icons + QStringLiteral("symbolic/apps/") + appId + QStringLiteral("-symbolic.svg"),
               AppIcon::symbolicSvg()) &&
         ok;
    for (const int pixels : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString size = QStringLiteral("%1x%1").arg(pixels);
        ok = writePicture(icons + size + QStringLiteral("/apps/") + appId + QStringLiteral(".png"),
                          pixels) &&
             ok;
    }
    return ok ? 0 : 1;
}
