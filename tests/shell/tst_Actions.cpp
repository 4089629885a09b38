// The upload commands: the clipboard's order, the confirmation for copied
// files, one file dialog at a time, the login they need, and the names other
// programs start them by.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedFileChooser.h"
#include "quonk/core/Session.h"
#include "quonk/shell/ActionNames.h"
#include "quonk/shell/Actions.h"
#include "quonk/upload/UploadManager.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage picture() {
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 100));
    return image;
}

} // namespace

class tst_Actions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void clipboardOrder_data();
    void clipboardOrder();
    void oneFileDialogAtATime();
    void commandsNeedALogin();
    void retryUnsentHasAName();

private:
    void writeFile(const QString& name);

    // Actions works on pointers to these members across all tests, so they have to live as long as
    // the test object.
    UploadFixture f;
    ScriptedAlertPresenter alerts;
    ScriptedFileChooser chooser;
    QTemporaryDir dir;
};

void tst_Actions::retryUnsentHasAName() {
    QCOMPARE(ActionNames::all().last(), QStringLiteral("retry-unsent"));
    const std::optional<ActionNames::Action> retry = ActionNames::parse("retry-unsent");
    // The command can be started by name but has no hotkey action tied to it.
    QVERIFY(retry && !retry->hotkey);
    QCOMPARE(retry->command, ActionNames::Command::retryUnsent);
    QCOMPARE(retry->title, QStringLiteral("Retry Unsent Uploads"));
    QCOMPARE(ActionNames::parse("settings")->command, ActionNames::Command::settings);
}

void tst_Actions::initTestCase() {
    Actions::setUp(&f.clipboard, &alerts, &chooser, &f.prompter);
    writeFile(QStringLiteral("a.png"));
    writeFile(QStringLiteral("b.png"));
}

// A failing QVERIFY leaves only this helper, not its caller, though the test is still marked as
// failed. The file is flushed and closed when it goes out of scope.
void tst_Actions::writeFile(const QString& name) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png(picture()));
}

void tst_Actions::init() {
    // Waiting comes before the reset, or an upload of the previous test could still add to the
    // cleared records.
    QVERIFY(f.waitUntilIdle());
    f.reset();
    alerts.shown.clear();
    alerts.answers.clear();
    f.logIn();
}

void tst_Actions::clipboardOrder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("pngData");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("text");
    // The button the scripted alert presses, counted from firstButton; rows that expect no alert
    // pass 0.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("alert");
    // Only the beginnings of the uploaded names, since a picture's name goes on after "clip (".
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("a file wins over a picture")
        << QStringList{"a.png"} << true << true << "text" << AlertAnswer::firstButton
        << "quonk this file? / a.png" << QStringList{"a.png"} << QStringList();
    QTest::newRow("two files, cancelled")
        << QStringList{"a.png", "b.png"} << false << false << QString()
        << AlertAnswer::firstButton + 1 << "quonk these files? / a.png\nb.png" << QStringList()
        << QStringList();
    QTest::newRow("PNG data wins over text") << QStringList() << true << true << "text" << 0
                                             << QString() << QStringList{"clip ("} << QStringList();
    QTest::newRow("any picture wins over text")
        << QStringList() << false << true << "text" << 0 << QString() << QStringList{"clip ("}
        << QStringList();
    // Emptiness is judged without trimming: two blanks and a newline are still uploaded.
    QTest::newRow("white space is text")
        << QStringList() << false << false << "  \n"
        << 0 << QString() << QStringList{"clipboard.txt"} << QStringList();
    const QStringList nothing{"An error occurred / Nothing found in the clipboard!"};
    // "" arrives as an empty but non-null string, so the clipboard does hold a text, unlike in the
    // row "nothing". Both end in the same notification.
    QTest::newRow("empty text") << QStringList() << false << false << "" << 0 << QString()
                                << QStringList() << nothing;
    QTest::newRow("nothing") << QStringList() << false << false << QString() << 0 << QString()
                             << QStringList() << nothing;
}

void tst_Actions::clipboardOrder() {
    QFETCH(QStringList, files);
    QFETCH(bool, pngData);
    QFETCH(bool, image);
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(QString, alert);
    QFETCH(QStringList, uploads);
    QFETCH(QStringList, notes);
    for (const QString& name : files)
        f.clipboard.files << QUrl::fromLocalFile(dir.filePath(name));
    if (pngData)
        f.clipboard.pngData = png(picture());
    if (image)
        f.clipboard.picture = picture();
    // A null string leaves the clipboard without text, an empty one sets it.
    if (!text.isNull())
        f.clipboard.text_ = text;
    alerts.answers = {AlertAnswer{answer, {}}};

    Actions::uploadClipboard();
    QVERIFY(f.waitUntilIdle());
    QStringList shown;
    // The order of the buttons matters: firstButton is Upload, and firstButton + 1 in the
    // cancelled row is Cancel.
    for (const Alert& a : std::as_const(alerts.shown)) {
        shown << a.message + " / " + a.informative;
        QCOMPARE(a.buttons, QStringList({"Upload", "Cancel"}));
    }
    QCOMPARE(shown, alert.isEmpty() ? QStringList() : QStringList{alert});
    const QStringList names = f.uploadedNames();
    // Equal sizes are checked first, so uploads.at(i) stays in range below.
    QCOMPARE(names.size(), uploads.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(names.at(i).startsWith(uploads.at(i)), qPrintable(names.at(i)));
    // Other notifications are left out; only the error texts are compared.
    QCOMPARE(f.notifications().filter("An error occurred"), notes);
    // The clipboard command does not wake the server up.
    QVERIFY(std::none_of(f.server->requests.cbegin(), f.server->requests.cend(),
                         [](const auto& r) { return r.target.endsWith("/api/warm"); }));
}

void tst_Actions::oneFileDialogAtATime() {
    Actions::chooseFiles();
    Actions::chooseFiles();
    // The second call came while the first dialog was still unanswered and opened nothing. The
    // count runs over the whole test program, so 1 also means that no earlier test opened a
    // dialog.
    QCOMPARE(chooser.opened, 1);
    // The files are given as b, a and must be uploaded in that order, not sorted.
    chooser.answer({dir.filePath("b.png"), dir.filePath("a.png")});
    QTRY_COMPARE(f.uploadedNames(), QStringList({"b.png", "a.png"}));
    QTRY_VERIFY(std::any_of(f.server->requests.cbegin(), f.server->requests.cend(),
                            [](const auto& r) { return r.target.endsWith("/api/warm"); }));

    // Closed: the next command opens a dialog again; cancelling uploads nothing.
    f.reset();
    Actions::chooseFiles();
    QCOMPARE(chooser.opened, 2);
    chooser.answer({});
    // An upload that must not happen cannot be polled for, so a wrong one gets 50 ms to show up.
    QTest::qWait(50);
    QVERIFY(f.uploadedNames().isEmpty());
    QVERIFY(!UploadManager::shared().isRunning());
}

void tst_Actions::commandsNeedALogin() {
    // init() has just logged in, so this test has to undo that first.
    awaitTask(Session::shared().logOut());
    f.prompter.calls.clear();
    f.clipboard.text_ = QStringLiteral("text");
    // The chooser is not reset between tests, so the count is compared with its value before the
    // commands.
    const int opened = chooser.opened;
    Actions::chooseFiles();
    Actions::uploadClipboard();
    Actions::confirmAndUpload({dir.filePath("a.png")});
    QTest::qWait(50);
    QCOMPARE(chooser.opened, opened);
    // The confirmed files meet the login check of the upload itself.
    QCOMPARE(f.prompter.calls, QStringList(3, QStringLiteral("account tab")));
    QVERIFY(f.server->requests.isEmpty());
}

QTEST_MAIN(tst_Actions)
#include "tst_Actions.moc"
