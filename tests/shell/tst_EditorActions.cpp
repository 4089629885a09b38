// "Edit…" on a recent upload: the picture behind its link is fetched, opened
// in the editor, and Enter sends the edited picture as a new upload.
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "quonk/editor/EditorWindow.h"
#include "quonk/shell/EditorActions.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QTest>

namespace {

QByteArray pngOf(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

EditorWindow* openEditor() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* editor = qobject_cast<EditorWindow*>(widget); editor && editor->isVisible())
            return editor;
    }
    return nullptr;
}

} // namespace

class tst_EditorActions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pictureOpensAndGoesOutAsANewUpload();
    void failedFetchIsToldAndOpensNothing_data();
    void failedFetchIsToldAndOpensNothing();

private:
    UploadFixture f;
    ScriptedServer host{[](const ScriptedServer::Request& request) -> std::optional<QByteArray> {
        if (request.target == "/shot.png")
            return ScriptedServer::reply(200, pngOf({64, 48}), "Content-Type: image/png\r\n");
        if (request.target == "/notes.png")
            return ScriptedServer::reply(200, "not a picture");
        return ScriptedServer::reply(404, "gone");
    }};
};

void tst_EditorActions::init() {
    f.reset();
    f.logIn();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<EditorWindow*>(widget))
            widget->deleteLater();
    }
    QTest::qWait(0);
}

void tst_EditorActions::pictureOpensAndGoesOutAsANewUpload() {
    awaitTask(Actions::editUpload(host.url() + "/shot.png"));
    EditorWindow* editor = nullptr;
    QTRY_VERIFY((editor = openEditor()));
    QAction* upload = nullptr;
    for (QAction* action : editor->findChildren<QAction*>()) {
        if (action->shortcuts().contains(QKeySequence(Qt::Key_Return)))
            upload = action;
    }
    QVERIFY(upload);
    upload->trigger();
    QTRY_COMPARE(f.uploadedBodies().size(), 1);
    QVERIFY(f.waitUntilIdle());
    const QByteArray body = f.uploadedBodies().constFirst();
    const qsizetype start = body.indexOf("\x89PNG");
    QVERIFY(start >= 0);
    QImage sent;
    QVERIFY(sent.loadFromData(body.mid(start)));
    QCOMPARE(sent.size(), QSize(64, 48));
    QVERIFY(f.uploadedNames().constFirst().endsWith(".png"));
}

void tst_EditorActions::failedFetchIsToldAndOpensNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("told");
    QTest::newRow("gone") << "/gone.png"
                          << "An error occurred / The upload couldn't be fetched for editing. "
                             "The host answered with HTTP status 404.";
    QTest::newRow("not a picture") << "/notes.png"
                                   << "An error occurred / The capture couldn't be opened for "
                                      "editing.";
}

void tst_EditorActions::failedFetchIsToldAndOpensNothing() {
    QFETCH(QString, path);
    QFETCH(QString, told);
    awaitTask(Actions::editUpload(host.url() + path));
    QTRY_COMPARE(f.notifications().size(), 1);
    QCOMPARE(f.notifications().constFirst(), told);
    QVERIFY(!openEditor());
    QVERIFY(f.uploadedBodies().isEmpty());
}

QTEST_MAIN(tst_EditorActions)
#include "tst_EditorActions.moc"
