// Which session, desktop and tools the environment names, and what quonk
// picks from it.
#include "quonk/platform/wayland/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets the enum travel in a QVariant, which the test table's capture column needs.
Q_DECLARE_METATYPE(DesktopSession::Capture)

class tst_DesktopSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decisions_data();
    void decisions();
    void portals_data();
    void portals();

private:
    // Holds the executable tools, plus a directory "plain" whose grim is not executable; the tests
    // switch PATH between the two.
    QTemporaryDir m_tools;
    QTemporaryDir m_portals;
};

namespace {

// Backends as Debian 12 installs them; kde.portal also offers GlobalShortcuts,
// which xdg-desktop-portal 1.16 lends to other desktops.
const char* const backends[][2] = {
    {"gnome.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                     "Interfaces=org.freedesktop.impl.portal.Account;"
                     "org.freedesktop.impl.portal.Screenshot;"
                     "org.freedesktop.impl.portal.ScreenCast;\nUseIn=gnome\n"},
    {"gtk.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
                   "Interfaces=org.freedesktop.impl.portal.FileChooser;"
                   "org.freedesktop.impl.portal.Access\nUseIn=gnome\n"},
    {"kde.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                   "Interfaces=org.freedesktop.impl.portal.Screenshot;"
                   "org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=KDE\n"},
    {"wlr.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
                   "Interfaces=org.freedesktop.impl.portal.Screenshot;"
                   "org.freedesktop.impl.portal.ScreenCast;\n"
                   "UseIn=wlroots;sway;Wayfire;river;phosh;Hyprland;\n"},
    {"other.txt", "[portal]\nInterfaces=org.freedesktop.impl.portal.Print\nUseIn=gnome\n"},
};

} // namespace

void tst_DesktopSession::initTestCase() {
    QVERIFY(m_tools.isValid());
    // Detection is given files with these names to find; their contents do nothing when run.
    for (const char* name : {"grim", "slurp", "wl-copy"}) {
        QFile tool(m_tools.filePath(QLatin1String(name)));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n");
        tool.close();
        // The mode is what makes these count as tools; a newly written file is not executable by
        // itself.
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
    // Not executable: not a tool.
    QFile plain(m_tools.filePath(QStringLiteral("plain/grim")));
    // Opening a file does not create its directory, so this has to come before the open below.
    // Building the QFile earlier touches nothing on disk.
    QVERIFY(QDir(m_tools.path()).mkpath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));

    QVERIFY(m_portals.isValid());
    // The entry other.txt names gnome but lacks the .portal suffix, so its Print interface must
    // not turn up in the GNOME rows of portals_data().
    for (const auto& backend : backends) {
        QFile file(m_portals.filePath(QLatin1String(backend[0])));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(backend[1]);
    }
}

// "tools" says whether PATH holds the programs, while "grim" and "wlCopy" are the routes expected
// to be chosen. The two can differ: GNOME with the tools installed still does not capture through
// grim.
void tst_DesktopSession::decisions_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("grim");
    QTest::addColumn<bool>("wlCopy");

    QTest::newRow("X11") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11",
                                        "XDG_CURRENT_DESKTOP=GNOME"}
                         << true << false << false << false;
    QTest::newRow("XWayland's DISPLAY beside a Wayland display")
        << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-1", "XDG_CURRENT_DESKTOP=sway"}
        << true << true << true << true;
    QTest::newRow("session type only, no display name")
        << QStringList{"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=Hyprland"} << true << true
        << true << true;
    // The platform plugin forced on Qt does not change the session: the Wayland display still
    // decides.
    QTest::newRow("Qt forced onto xcb under sway")
        << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0",
                       "XDG_CURRENT_DESKTOP=sway"}
        << true << true << true << true;
    // With no tools and no portal backends, grim and wl-copy are still the chosen routes. A
    // missing tool alone does not turn the choice away from them.
    QTest::newRow("sway without the tools installed")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=sway"} << false << true
        << true << true;
    QTest::newRow("GNOME on Wayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=ubuntu:GNOME"} << true
        << true << false << true;
    QTest::newRow("Plasma on Wayland")
        << QStringList{"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=KDE"} << true << true
        << false << true;
    // An empty environment counts as X11, which the check on the description's first word relies
    // on.
    QTest::newRow("nothing set") << QStringList{} << false << false << false << false;
}

void tst_DesktopSession::decisions() {
    QFETCH(QStringList, variables);
    QFETCH(bool, tools);
    QFETCH(bool, wayland);
    QFETCH(bool, grim);
    QFETCH(bool, wlCopy);

    QProcessEnvironment environment;
    // Splits at the first equals sign: "DISPLAY=:0" gives the name DISPLAY and the value ":0". A
    // value with further equals signs would be kept whole.
    for (const QString& variable : std::as_const(variables))
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    // PATH is a single test directory, so tools installed on the machine cannot change the result.
    environment.insert(QStringLiteral("PATH"),
                       tools ? m_tools.path() : m_tools.filePath(QStringLiteral("plain")));
    // No portal backends.
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"),
                       m_tools.filePath(QStringLiteral("plain")));

    const DesktopSession session = DesktopSession::detect(environment);
    QCOMPARE(session.wayland, wayland);
    // These fields report what was found on PATH; the routes compared below are decisions made
    // from it and the desktop, and need their own columns.
    QCOMPARE(session.grim, tools);
    QCOMPARE(session.slurp, tools);
    QCOMPARE(session.wlCopy, tools);
    // Compared as a yes or no, so a false row accepts whichever other route was picked.
    QCOMPARE(session.capture() == DesktopSession::Capture::grim, grim);
    QCOMPARE(session.clipboard() == DesktopSession::ClipboardRoute::wlCopy, wlCopy);
    const QString line = session.describe();
    QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    QVERIFY2(line.startsWith(wayland ? QLatin1String("Wayland") : QLatin1String("X11")),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("grim %1").arg(tools ? "yes" : "no")), qPrintable(line));
}

void tst_DesktopSession::portals_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<QStringList>("portals");
    QTest::addColumn<DesktopSession::Capture>("capture");

    using Capture = DesktopSession::Capture;
    // The interfaces of gnome.portal and gtk.portal together, sorted and without their common
    // prefix. The desktop is GNOME while the files say UseIn=gnome, so the match must ignore case.
    const QStringList gnome{"Access", "Account", "FileChooser", "ScreenCast", "Screenshot"};
    QTest::newRow("GNOME: its own two backends, not KDE's shortcuts")
        << "GNOME" << true << gnome << Capture::portal;
    // XDG_CURRENT_DESKTOP is a list split by colons; the GNOME entry after "ubuntu" is enough to
    // match.
    QTest::newRow("a distribution's GNOME") << "ubuntu:GNOME" << false << gnome << Capture::portal;
    QTest::newRow("KDE") << "KDE" << true << QStringList{"GlobalShortcuts", "Screenshot"}
                         << Capture::portal;
    QTest::newRow("sway with grim")
        << "sway" << true << QStringList{"ScreenCast", "Screenshot"} << Capture::grim;
    // Differs from the row above in its PATH alone: without grim, the Screenshot portal of the
    // matching backend takes over.
    QTest::newRow("sway without grim: its portal")
        << "sway" << false << QStringList{"ScreenCast", "Screenshot"} << Capture::portal;
    // With neither a portal nor the tool available, the choice ends at grim.
    QTest::newRow("a desktop no backend names")
        << "Unknown" << false << QStringList{} << Capture::grim;
}

void tst_DesktopSession::portals() {
    QFETCH(QString, desktop);
    QFETCH(bool, tools);
    QFETCH(QStringList, portals);
    QFETCH(DesktopSession::Capture, capture);

    QProcessEnvironment environment;
    // Set for all rows, so that the desktop name and the tools are what varies.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_portals.path());
    environment.insert(QStringLiteral("PATH"),
                       tools ? m_tools.path() : m_tools.filePath(QStringLiteral("plain")));
    const DesktopSession session = DesktopSession::detect(environment);
    // Compares order as well as content, so the detected list has to come out sorted.
    QCOMPARE(session.portals, portals);
    QCOMPARE(session.capture(), capture);
    const QString line = session.describe();
    // The list is joined as "portals: ScreenCast, Screenshot", and an empty one must read
    // "portals: none" rather than end after the colon.
    QVERIFY2(line.contains(QStringLiteral("portals: %1")
                               .arg(portals.isEmpty() ? QStringLiteral("none")
                                                      : portals.join(QStringLiteral(", ")))),
             qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_DesktopSession)
#include "tst_DesktopSession.moc"
