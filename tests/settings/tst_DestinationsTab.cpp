// The Destinations page of the settings window, offscreen: the list with
// Import…, Remove and Test Upload against hosts on 127.0.0.1, and the
// destination current for each kind.
#include "QuonkKit/UploaderStore.h"
#include "ScriptedServer.h"
#include "SettingsFixture.h"
#include "quonk/settings/SettingsWindowController.h"
#include "quonk/upload/TestUpload.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

QStringList rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

void keep(const QByteArray& file) {
    QString error;
    QVERIFY(
        UploaderStore().add(file, std::get<CustomUploader>(CustomUploader::parse(file)), &error));
}

} // namespace

class tst_DestinationsTab : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void importAndRemove();
    void currentPerKind_data();
    void currentPerKind();
    void testUploadShowsTheLinkOrTheError_data();
    void testUploadShowsTheLinkOrTheError();

private:
    void show();
    QString file(const QString& name, const QByteArray& content);
    void importThroughTheDialog(const QString& path);

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<SettingsWindowController> window;
    QTemporaryDir files;
};

void tst_DestinationsTab::init() {
    QDir(UploaderStore::defaultFolder()).removeRecursively();
    fixture = std::make_unique<SettingsFixture>();
    window = std::make_unique<SettingsWindowController>(fixture->services());
}

void tst_DestinationsTab::cleanup() {
    window.reset();
    fixture.reset();
}

void tst_DestinationsTab::show() {
    window->present(SettingsTab::destinations);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

QString tst_DestinationsTab::file(const QString& name, const QByteArray& content) {
    QFile out(files.filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
    return out.fileName();
}

void tst_DestinationsTab::importThroughTheDialog(const QString& path) {
    click(child<QPushButton>(window.get(), "importUploaderButton"));
    auto* dialog = child<QFileDialog>(window.get(), "importUploaderDialog");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
}

void tst_DestinationsTab::importAndRemove() {
    show();
    auto* list = child<QListWidget>(window.get(), "destinationList");
    auto* remove = child<QPushButton>(window.get(), "removeUploaderButton");
    QCOMPARE(rows(list), QStringList{"quonk"});
    QVERIFY(!remove->isEnabled());

    importThroughTheDialog(file("p.sxcu", "{\"Name\":\"Pictures\",\"DestinationType\":"
                                          "\"ImageUploader\",\"RequestURL\":\"https://h.example/"
                                          "up\",\"Body\":\"Binary\"}"));
    QTRY_COMPARE(rows(list), (QStringList{"quonk", "Pictures"}));
    QVERIFY(UploaderStore().find("Pictures"));

    // A file that cannot be used is refused with the reason and changes nothing.
    importThroughTheDialog(file("bad.sxcu", "{\"RequestURL\":\"ftp://h.example/\"}"));
    QTRY_COMPARE(fixture->alerts.shown.size(), 1);
    QCOMPARE(fixture->alerts.shown[0].message, "quonk can't use the uploader in bad.sxcu.");
    QVERIFY(fixture->alerts.shown[0].informative.startsWith("RequestURL: "));
    QCOMPARE(rows(list), (QStringList{"quonk", "Pictures"}));

    UploaderStore().setCurrent(CustomUploader::Kind::Image, QStringLiteral("Pictures"));
    list->setCurrentRow(1);
    QVERIFY(remove->isEnabled());
    fixture->alerts.answers = {AlertAnswer{AlertAnswer::firstButton + 1, {}}};
    click(remove);
    QTRY_COMPARE(fixture->alerts.shown.size(), 2);
    QCOMPARE(fixture->alerts.shown[1].message, "Remove the uploader “Pictures”?");
    QCOMPARE(rows(list), (QStringList{"quonk", "Pictures"}));

    click(remove);
    QTRY_COMPARE(rows(list), QStringList{"quonk"});
    QVERIFY(!UploaderStore().find("Pictures"));
    // What went to it goes to quonk's service again.
    QCOMPARE(UploaderStore().current(CustomUploader::Kind::Image), std::nullopt);
    QCOMPARE(child<QComboBox>(window.get(), "imageDestination")->currentText(), "quonk");
}

void tst_DestinationsTab::currentPerKind_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("offered");
    // Any names no kind: it is offered for everything but shortening.
    QTest::newRow("images") << "imageDestination" << int(CustomUploader::Kind::Image)
                            << QStringList{"quonk", "Any", "Pictures"};
    QTest::newRow("files") << "fileDestination" << int(CustomUploader::Kind::File)
                           << QStringList{"quonk", "Any", "Pictures"};
    QTest::newRow("text") << "textDestination" << int(CustomUploader::Kind::Text)
                          << QStringList{"quonk", "Any"};
    QTest::newRow("links") << "urlShortener" << int(CustomUploader::Kind::Url)
                           << QStringList{"None", "Short"};
}

void tst_DestinationsTab::currentPerKind() {
    QFETCH(QString, box);
    QFETCH(int, kind);
    QFETCH(QStringList, offered);
    keep("{\"Name\":\"Pictures\",\"DestinationType\":\"ImageUploader, FileUploader\","
         "\"RequestURL\":\"https://h.example/up\",\"Body\":\"Binary\"}");
    keep("{\"Name\":\"Short\",\"DestinationType\":\"URLShortener\",\"RequestMethod\":\"GET\","
         "\"RequestURL\":\"https://s.example/\",\"Parameters\":{\"u\":\"{input}\"}}");
    keep("{\"Name\":\"Any\",\"RequestURL\":\"https://a.example/up\",\"Body\":\"Binary\"}");
    show();
    auto* combo = child<QComboBox>(window.get(), box);
    const auto which = CustomUploader::Kind(kind);
    QCOMPARE(items(combo), offered);
    QCOMPARE(combo->currentIndex(), 0);

    combo->setCurrentIndex(int(offered.size()) - 1);
    QCOMPARE(UploaderStore().current(which), offered.last());
    // The other kinds stay as they were.
    for (const auto other : {CustomUploader::Kind::Image, CustomUploader::Kind::File,
                             CustomUploader::Kind::Text, CustomUploader::Kind::Url}) {
        if (other != which)
            QCOMPARE(UploaderStore().current(other), std::nullopt);
    }
    combo->setCurrentIndex(0);
    QCOMPARE(UploaderStore().current(which), std::nullopt);

    // A choice made elsewhere (quonk-cli, Upload To) shows on refresh.
    UploaderStore().setCurrent(which, offered.last());
    window->refreshAll();
    QCOMPARE(combo->currentText(), offered.last());
}

void tst_DestinationsTab::testUploadShowsTheLinkOrTheError_data() {
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("requests");
    QTest::newRow("custom uploader")
        << "Pictures" << false
        << ScriptedServer::reply(200, "{\"url\":\"https://i.example/1.png\"}")
        << "Uploaded: https://i.example/1.png" << 1;
    QTest::newRow("custom uploader refuses")
        << "Pictures" << false << ScriptedServer::reply(401, "key k-tok-5521 is not valid")
        << "Failed: Pictures: The host replied with HTTP status 401: key … is not valid" << 1;
    QTest::newRow("service") << "" << true << ScriptedServer::reply(200, "0,http://q.test/t,1,10")
                             << "Uploaded: http://q.test/t" << 1;
    QTest::newRow("service without login")
        << "" << false << QByteArray() << "Failed: Log in to quonk in the Account tab first." << 0;
}

void tst_DestinationsTab::testUploadShowsTheLinkOrTheError() {
    QFETCH(QString, destination);
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(int, requests);
    ScriptedServer host([&](const ScriptedServer::Request&) { return reply; });
    keep("{\"Name\":\"Pictures\",\"DestinationType\":\"ImageUploader\",\"RequestURL\":\"" +
         host.url().toUtf8() +
         "/up\",\"Headers\":{\"Authorization\":\"k-tok-5521\"},\"Body\":\"Binary\","
         "\"URL\":\"{json:url}\"}");
    Prefs::set(Prefs::Key::apiURL, host.url());
    if (loggedIn)
        SettingsFixture::logIn();
    show();
    auto* list = child<QListWidget>(window.get(), "destinationList");
    list->setCurrentRow(destination.isEmpty() ? 0 : 1);
    auto* label = child<QLabel>(window.get(), "testUploadResult");
    click(child<QPushButton>(window.get(), "testUploadButton"));
    QTRY_VERIFY(!label->text().startsWith("Uploading"));
    QCOMPARE(label->text(), shown);
    QVERIFY(child<QPushButton>(window.get(), "testUploadButton")->isEnabled());
    // Both hosts take uploads at paths ending in /up; the service also
    // checks the stored login when the window opens.
    QList<ScriptedServer::Request> uploads = host.requests;
    uploads.removeIf([](const auto& request) { return !request.target.endsWith("/up"); });
    QCOMPARE(uploads.size(), requests);
    if (requests) {
        // The small picture made for it, sent as it is or in the service's form.
        QVERIFY(uploads[0].body.contains(TestUpload::picture()));
        QCOMPARE(QImage::fromData(TestUpload::picture()).size(), QSize(64, 64));
    }
}

QTEST_MAIN(tst_DestinationsTab)
#include "tst_DestinationsTab.moc"
