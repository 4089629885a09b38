// Importing custom uploader files in the tray app, and choosing where
// captures go in "Upload To".
#include "UploadFixture.h"

#include "AwaitTask.h"
#include "ScriptedAlertPresenter.h"
#include "quonk/menubar/UploadToMenu.h"
#include "quonk/upload/UploaderImport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList texts(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-")
                                      : action->text() + (action->isChecked() ? " ✓" : ""));
    return out;
}

} // namespace

class tst_UploaderChoice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void importAsksBeforeReplacing();
    void refusedFileChangesNothing();
    void uploadToChoosesTheDestination();

private:
    QString file(const QString& name, const QByteArray& content);

    UploadFixture f;
    QTemporaryDir files;
    ScriptedAlertPresenter alerts;
    const QByteArray pictures =
        "{\"Name\":\"Pictures\",\"DestinationType\":\"ImageUploader, FileUploader\","
        "\"RequestURL\":\"https://h.example/up\",\"Body\":\"Binary\"}";
};

QString tst_UploaderChoice::file(const QString& name, const QByteArray& content) {
    QFile out(files.filePath(name));
    out.open(QIODevice::WriteOnly);
    out.write(content);
    return out.fileName();
}

void tst_UploaderChoice::init() {
    QDir(UploaderStore::defaultFolder()).removeRecursively();
    f.reset();
    alerts.shown.clear();
}

void tst_UploaderChoice::importAsksBeforeReplacing() {
    QVERIFY(UploaderImport::isUploaderFile("/a/B.SXCU"));
    awaitTask(UploaderImport::importFile(&alerts, file("p.sxcu", pictures)));
    QVERIFY(alerts.shown.isEmpty());
    QCOMPARE(f.notifications(),
             QStringList{"Uploader imported / Choose “Pictures” in Upload To to send captures "
                         "there."});
    QVERIFY(UploaderStore().find("Pictures"));

    const QByteArray changed = QByteArray(pictures).replace("h.example", "other.example");
    alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 1, {}}};
    awaitTask(UploaderImport::importFile(&alerts, file("q.sxcu", changed)));
    QCOMPARE(alerts.shown.size(), 1);
    QCOMPARE(alerts.shown[0].message, "Replace the uploader “Pictures”?");
    QCOMPARE(UploaderStore().find("Pictures")->requestURL, "https://h.example/up");

    awaitTask(UploaderImport::importFile(&alerts, file("q.sxcu", changed)));
    QCOMPARE(UploaderStore().find("Pictures")->requestURL, "https://other.example/up");
}

void tst_UploaderChoice::refusedFileChangesNothing() {
    awaitTask(UploaderImport::importFile(
        &alerts, file("bad.sxcu", "{\"RequestURL\":\"https://h/\",\"RequestMethod\":\"SEND\"}")));
    QCOMPARE(alerts.shown.size(), 1);
    QCOMPARE(alerts.shown[0].message, "quonk can't use the uploader in bad.sxcu.");
    QCOMPARE(alerts.shown[0].informative,
             "RequestMethod: “SEND” is not POST, PUT, PATCH, GET or DELETE");
    QCOMPARE(alerts.shown[0].style, Alert::Style::Critical);
    QVERIFY(UploaderStore().list().isEmpty());
    QVERIFY(f.notifications().isEmpty());
}

void tst_UploaderChoice::uploadToChoosesTheDestination() {
    awaitTask(UploaderImport::importFile(&alerts, file("p.sxcu", pictures)));
    UploadToMenu menu;
    QCOMPARE(texts(menu), (QStringList{"quonk ✓", "Pictures", "-", "Import Uploader…"}));
    menu.actions()[1]->trigger();
    const UploaderStore store;
    QCOMPARE(store.current(CustomUploader::Kind::Image), "Pictures");
    QCOMPARE(store.current(CustomUploader::Kind::File), "Pictures");
    QCOMPARE(store.current(CustomUploader::Kind::Text), std::nullopt);
    menu.rebuild();
    QCOMPARE(texts(menu), (QStringList{"quonk", "Pictures ✓", "-", "Import Uploader…"}));
    menu.actions()[0]->trigger();
    QCOMPARE(store.current(CustomUploader::Kind::Image), std::nullopt);
    QCOMPARE(store.current(CustomUploader::Kind::File), std::nullopt);
}

QTEST_MAIN(tst_UploaderChoice)
#include "tst_UploaderChoice.moc"
