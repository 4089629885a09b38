#include "quonk/platform/x11/CaptureFiles.h"
#include "quonk/platform/x11/MaimScreenshotTool.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using OptionalRect = std::optional<QRect>;
Q_DECLARE_METATYPE(OptionalRect)

class tst_ToolArguments : public QObject {
    Q_OBJECT
private slots:
    void maim_data();
    void maim();
    void slop_data();
    void slop();
    void selection_data();
    void selection();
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
    QTest::newRow("display left of the primary")
        << MaimScreenshotTool::displayArguments(QRect(-1280, -200, 1280, 1024), path)
        << QStringList{"--hidecursor", "--geometry=1280x1024+-1280+-200", path};
    QTest::newRow("whole screen") << MaimScreenshotTool::displayArguments(QRect(), path)
                                  << QStringList{"--hidecursor", path};
}

void tst_ToolArguments::maim() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(arguments, expected);
}

void tst_ToolArguments::slop_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("area") << XcbScreenshotTool::areaArguments()
                          << QStringList{"--format=%x,%y,%w,%h"};
    QTest::newRow("window") << XcbScreenshotTool::windowArguments()
                            << QStringList{"--format=%x,%y,%w,%h", "--tolerance=1000000"};
}

void tst_ToolArguments::slop() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(arguments, expected);
}

void tst_ToolArguments::selection_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<OptionalRect>("rect");
    QTest::newRow("plain") << QByteArray("100,100,201,151")
                           << OptionalRect(QRect(100, 100, 201, 151));
    QTest::newRow("line end") << QByteArray("0,0,1280,800\n")
                              << OptionalRect(QRect(0, 0, 1280, 800));
    QTest::newRow("cancelled prints nothing") << QByteArray() << OptionalRect();
    QTest::newRow("empty area") << QByteArray("5,5,0,10") << OptionalRect();
    QTest::newRow("not numbers") << QByteArray("a,b,c,d") << OptionalRect();
    QTest::newRow("too few") << QByteArray("1,2,3") << OptionalRect();
}

void tst_ToolArguments::selection() {
    QFETCH(QByteArray, output);
    QFETCH(OptionalRect, rect);
    QCOMPARE(XcbScreenshotTool::parseSelection(output), rect);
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
    QCOMPARE(directory.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!QFileInfo::exists(first));
}

QTEST_GUILESS_MAIN(tst_ToolArguments)
#include "tst_ToolArguments.moc"
