/*
 * Checks the argument lists built for maim and the paths handed out for its output. The lists are
 * built in maim_data() and compared whole, so the order counts as well, with the path last; maim
 * itself is not started. temporaryFiles() looks at names and permissions on the real file system.
 */
#include "quonk/platform/x11/CaptureFiles.h"
#include "quonk/platform/x11/MaimScreenshotTool.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

class tst_ToolArguments : public QObject {
    Q_OBJECT
private slots:
    void maim_data();
    void maim();
    void temporaryFiles();
};

void tst_ToolArguments::maim_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    const QString path = QStringLiteral("/tmp/quonk-x/quonk-A.png");
    QTest::newRow("area") << MaimScreenshotTool::areaArguments(path)
                          << QStringList{"--hidecursor", "--select", path};
    QTest::newRow("window") << MaimScreenshotTool::windowArguments(path)
                            << QStringList{"--hidecursor", "--select", "--tolerance=1000000", path};
    QTest::newRow("one display") << MaimScreenshotTool::displayArguments(QRect(1440, 0, 1920, 1080),
                                                                         path)
                                 << QStringList{"--hidecursor", "--geometry=1920x1080+1440+0",
                                                path};
    // The plus signs stay before negative offsets, since in an X geometry a bare -1280 would count
    // from the right edge.
    QTest::newRow("display left of the primary")
        << MaimScreenshotTool::displayArguments(QRect(-1280, -200, 1280, 1024), path)
        << QStringList{"--hidecursor", "--geometry=1280x1024+-1280+-200", path};
    // A null rectangle leaves the geometry out.
    QTest::newRow("whole screen") << MaimScreenshotTool::displayArguments(QRect(), path)
                                  << QStringList{"--hidecursor", path};
}

void tst_ToolArguments::maim() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(arguments, expected);
}

void tst_ToolArguments::temporaryFiles() {
    const QString first = CaptureFiles::temporaryFile();
    const QString second = CaptureFiles::temporaryFile();
    QVERIFY(first != second);
    QVERIFY(
        QRegularExpression(QStringLiteral("^quonk-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12}\\.png$"))
            .match(QFileInfo(first).fileName())
            .hasMatch());
    // Only this user can list or enter the directory.
    const QFileInfo directory(CaptureFiles::privateDirectory());
    QCOMPARE(QFileInfo(first).absolutePath(), directory.absoluteFilePath());
    // Qt reports the current user's rights beside the owner's, so those bits are masked out; what
    // remains must be exactly owner read, write and enter (0700), and a group or other bit fails.
    QCOMPARE(directory.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only a name is handed out; no file is created yet.
    QVERIFY(!QFileInfo::exists(first));
}

QTEST_GUILESS_MAIN(tst_ToolArguments)
#include "tst_ToolArguments.moc"
