// The clipboard and the file dialog on a real X server: what other programs
// put on the CLIPBOARD selection (xclip), and a file dialog answered with
// real key presses (xdotool).
#include "AwaitTask.h"
#include "quonk/platform/qt/FileDialogChooser.h"
#include "quonk/platform/qt/SystemClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// xclip keeps the selection in the background until another owner takes it.
void offer(const QByteArray& data, const QString& type) {
    // Ownership outlives this call: the xclip started here hands the selection to a background
    // copy of itself and ends.
    QProcess xclip;
    xclip.setProgram(QStringLiteral("xclip"));
    xclip.setArguments({"-i", "-selection", "clipboard", "-t", type});
    // The background copy inherits this stream. Pointed at the null device, it holds no pipe back
    // to the test.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.start();
    xclip.write(data);
    // xclip reads its input up to the end of file before it takes the selection. Left open, it
    // would keep reading until the wait below timed out.
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
}

// Read while the event loop runs: this process owns the selection and must answer.
QByteArray readClipboard(const QStringList& extra = {}) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), QStringList{"-o", "-selection", "clipboard"} + extra);
    // A plain waitForFinished() would block the thread that has to answer xclip. On a timeout the
    // caller gets a sentence in place of the data, which then shows up in its failed comparison.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000))
        return "xclip did not finish";
    return xclip.readAllStandardOutput();
}

QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // topLevelWidgets() lists hidden windows too, so a dialog that an earlier data row closed
        // but that still exists is passed over.
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class tst_DesktopSeams : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clipboardFromOtherPrograms();
    void clipboardTextReplacesEverything();
    void fileDialog_data();
    void fileDialog();

private:
    QTemporaryDir dir;
    QString picture;
    SystemClipboard clipboard;
};

void tst_DesktopSeams::initTestCase() {
    picture = dir.filePath(QStringLiteral("pic.png"));
    // The odd size is checked again in clipboardFromOtherPrograms(), where the decoded image has
    // to be 12 by 8.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(picture));
}

void tst_DesktopSeams::clipboardFromOtherPrograms() {
    // A uri-list separates its entries with CRLF. Of the two offered here only the local file is
    // expected back; the web address is dropped.
    offer(QUrl::fromLocalFile(picture).toEncoded() + "\r\nhttps://q.test/x\r\n",
          QStringLiteral("text/uri-list"));
    QTRY_COMPARE(clipboard.fileUrls(), QList<QUrl>{QUrl::fromLocalFile(picture)});

    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    offer(png, QStringLiteral("image/png"));
    QTRY_VERIFY(clipboard.png().has_value());
    // Equal bytes show that the PNG is handed on as it was offered, not decoded and encoded again.
    QCOMPARE(*clipboard.png(), png);
    QVERIFY(clipboard.fileUrls().isEmpty());
    QCOMPARE(clipboard.image()->size(), QSize(12, 8));

    // White space alone counts as text and comes back untrimmed.
    offer("  \n", QStringLiteral("UTF8_STRING"));
    QTRY_COMPARE(clipboard.text(), QStringLiteral("  \n"));
    QVERIFY(!clipboard.png());
    QVERIFY(!clipboard.image());
}

void tst_DesktopSeams::clipboardTextReplacesEverything() {
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    offer(file.readAll(), QStringLiteral("image/png"));
    QTRY_VERIFY(clipboard.png().has_value());
    // The image offered before gives this call something to displace, so a format left over would
    // show up in TARGETS.
    clipboard.setText(QStringLiteral("https://q.test/link"));
    const QByteArray targets = readClipboard({"-t", "TARGETS"});
    QVERIFY2(targets.contains("UTF8_STRING") && !targets.contains("image/png"),
             targets.constData());
    QCOMPARE(readClipboard(), QByteArray("https://q.test/link"));
}

void tst_DesktopSeams::fileDialog_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("a file typed in and Return") << true;
    QTest::newRow("Escape") << false;
}

void tst_DesktopSeams::fileDialog() {
    QFETCH(bool, accept);
    FileDialogChooser chooser;
    // Empty while the dialog is open; a cancelled dialog sets it to an empty list, so the two can
    // be told apart.
    std::optional<QStringList> chosen;
    // The coroutine reaches its captures through this closure, so the closure needs a name and has
    // to live until chooseImages() resumes it.
    auto run = [&]() -> QCoro::Task<> { chosen = co_await chooser.chooseImages(); };
    run();
    QTRY_VERIFY(openDialog());
    QFileDialog* dialog = openDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Upload File"));
    QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Upload"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    // xdotool types into whichever window has the focus, so keys sent any earlier could go
    // elsewhere.
    QTRY_VERIFY(dialog->isActiveWindow());
    if (accept) {
        // execute() blocks this event loop; the dialog handles the queued keys once the QTRY below
        // runs it again.
        QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "5", picture});
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"});
    } else {
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Escape"});
    }
    QTRY_VERIFY_WITH_TIMEOUT(chosen.has_value(), 10000);
    QCOMPARE(*chosen, accept ? QStringList{picture} : QStringList());
}

QTEST_MAIN(tst_DesktopSeams)
#include "tst_DesktopSeams.moc"
