#include "Http.h"
#include "PostgresCluster.h"
#include "S3Process.h"
#include "ServerProcess.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <sys/time.h>
#include <utime.h>

// Where uploads are kept, against a real folder and a real S3-compatible server on loopback:
// what the store holds, its signature check, the sweep of orphans, crashes in the middle of
// uploads, and the move of a folder into a bucket.
class TestServerStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void bucketHoldsExactlyTheUploads();
    void slowUploadsShareABudgetOfMemory();
    void previewsReadWhatTheyNeedFromTheBucket();
    void wrongSecretIsRefused();
    void sweepRemovesOldOrphans_data();
    void sweepRemovesOldOrphans();
    void killedUploadsLeaveNothingServed_data();
    void killedUploadsLeaveNothingServed();
    void migrationToBucketServesEveryLink();
    void migrateRefusesWhatItCannotCopy_data();
    void migrateRefusesWhatItCannotCopy();

private:
    // Where the objects of a server with `storage` live: a folder of files, or a bucket prefix.
    QStringList stored(const QString& storage, const QString& dataDir, const QString& store);
    void age(const QString& storage, const QString& dataDir, const QString& code);
    QStringList args(const QString& storage, const QString& prefix) const;

    S3Process m_s3;
};

namespace {

const QString kPassword = QStringLiteral("storage password");

QString codeOf(const HttpResult& reply) {
    return QString::fromUtf8(reply.body).section(',', 1, 1).section('/', -1);
}

QByteArray randomBytes(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool runSql(const QString& dataDir, const QString& sql, QByteArray* output = nullptr) {
    QProcess sqlite;
    sqlite.start("sqlite3", {dataDir + "/quonk.sqlite3", sql});
    const bool ok = sqlite.waitForFinished() && sqlite.exitCode() == 0;
    if (output)
        *output = sqlite.readAllStandardOutput().trimmed();
    return ok;
}

} // namespace

void TestServerStorage::initTestCase() {
    QVERIFY2(m_s3.isRunning(), qPrintable(m_s3.log()));
}

QStringList TestServerStorage::args(const QString& storage, const QString& prefix) const {
    return storage == "s3" ? m_s3.serverArgs(prefix) : QStringList();
}

QStringList TestServerStorage::stored(const QString& storage, const QString& where,
                                      const QString& store) {
    if (storage != "s3")
        return QDir(where + "/" + store).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList names = m_s3.objects(where + store + "/");
    for (QString& name : names)
        name = name.section('/', -1);
    return names;
}

// Sets the object's time two hours back, past the sweep's grace.
void TestServerStorage::age(const QString& storage, const QString& where, const QString& code) {
    const QString file =
        storage == "s3" ? m_s3.objectFile(where + "files/" + code) : where + "/files/" + code;
    const time_t old = time(nullptr) - 2 * 3600;
    const utimbuf times{old, old};
    QVERIFY2(::utime(QFile::encodeName(file).constData(), &times) == 0, qPrintable(file));
}

void TestServerStorage::bucketHoldsExactlyTheUploads() {
    ServerProcess server(m_s3.serverArgs("exact/") + QStringList{"--max-upload-mb", "20"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key = server.addUser("exact@example.com", kPassword);
    Http http(server.url());
    // One object sent whole and one large enough to go up in parts.
    const QByteArray small = randomBytes(1000, 1);
    const QByteArray large = randomBytes(17 * 1024 * 1024 + 5, 2);
    QStringList codes;
    for (const QByteArray& data : {small, large}) {
        UploadParts parts;
        parts.key = key;
        parts.data = data;
        const HttpResult reply = http.upload(parts);
        QVERIFY2(reply.body.startsWith("0,"), reply.body.constData());
        codes << codeOf(reply);
    }
    QFile object(m_s3.objectFile("exact/files/" + codes[1]));
    QVERIFY(object.open(QIODevice::ReadOnly));
    QVERIFY(object.readAll() == large);
    QStringList expected = {"exact/files/" + codes[0], "exact/files/" + codes[1]};
    expected.sort();
    QCOMPARE(m_s3.objects("exact/"), expected);

    // A range from the middle of the second part, as the store gives it.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.url() + "/" + codes[1]));
    request.setRawHeader("Range", "bytes=9437180-9437189");
    QNetworkReply* reply = network.get(request);
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(reply->readAll(), large.mid(9437180, 10));
    delete reply;

    // HEAD tells the length without fetching a byte of the object.
    const qsizetype logged = m_s3.log().size();
    reply = network.head(QNetworkRequest(QUrl(server.url() + "/" + codes[1])));
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), large.size());
    delete reply;
    QTest::qWait(300);
    const QString after = m_s3.log().mid(logged);
    QVERIFY2(!after.contains(codes[1]), qPrintable(after));

    http.post("/api/del", {{"k", key}, {"i", "1"}});
    QCOMPARE(m_s3.objects("exact/"), QStringList{"exact/files/" + codes[1]});
    QCOMPARE(http.get("/" + codes[0]).status, 404);
}

static qint64 residentKb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    return QRegularExpression("VmRSS:\\s+(\\d+) kB")
        .match(QString::fromLatin1(status.readAll()))
        .captured(1)
        .toLongLong();
}

// Many uploads in the middle of a part hold no more memory than the budget the bucket's drafts
// share: the rest waits in temporary files, and every upload still arrives whole.
void TestServerStorage::slowUploadsShareABudgetOfMemory() {
    ServerProcess server(m_s3.serverArgs("budget/") + QStringList{"--accept-types", "*"});
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QByteArray key = server.addUser("budget@example.com", kPassword).toUtf8();
    const QUrl url(server.url());
    constexpr int kUploads = 40;
    constexpr qsizetype kFileBytes = 6 << 20;
    [[maybe_unused]] constexpr qint64 kBudgetMiB =
        128; // the server's, for the parts of all drafts together
    const QByteArray boundary = "----quonkBUDGET";
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> files;
    std::vector<QByteArray> rests;
    const qint64 before = residentKb(server.pid());
    for (int i = 0; i < kUploads; ++i) {
        files.push_back(randomBytes(kFileBytes, static_cast<char>(i)));
        const auto field = [&](const QByteArray& name, const QByteArray& value) {
            return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                   "\"\r\n\r\n" + value + "\r\n";
        };
        const QByteArray body = field("k", key) + field("c", Http::md5(files.back())) + "--" +
                                boundary +
                                "\r\nContent-Disposition: form-data; name=\"f\"; "
                                "filename=\"part.bin\"\r\n\r\n" +
                                files.back() + "\r\n--" + boundary + "--\r\n";
        const QByteArray request =
            "POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
            boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const qsizetype held = request.size() - 4096;
        rests.push_back(request.mid(held));
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& socket = *sockets.back();
        socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
        QVERIFY(socket.waitForConnected(3000));
        socket.write(request.left(held));
        while (socket.bytesToWrite() > 0)
            QVERIFY(socket.waitForBytesWritten(5000));
    }
    QTest::qWait(1000);
    [[maybe_unused]] const qint64 held = residentKb(server.pid()) - before;
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer's allocator keeps what is freed in quarantine: there the
    // uploads below are still checked, the memory is not.
    QVERIFY2(held < (kBudgetMiB + 48) * 1024,
             qPrintable(QString("%1 uploads in progress hold %2 kB").arg(kUploads).arg(held)));
#endif
    for (int i = 0; i < kUploads; ++i) {
        QTcpSocket& socket = *sockets[static_cast<size_t>(i)];
        socket.write(rests[static_cast<size_t>(i)]);
        QByteArray answer;
        while (!answer.contains("\r\n0,") && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        QVERIFY2(answer.contains("\r\n0,"), answer.constData());
        const QString link =
            QString::fromUtf8(answer.mid(answer.indexOf("\r\n0,") + 2)).section(',', 1, 1);
        QVERIFY(Http(server.url()).get("/" + link.section('/', -1)).body == files[size_t(i)]);
    }
}

// A preview reads the picture from the bucket as it decodes: one that its header refuses costs
// the first range, not the whole object.
void TestServerStorage::previewsReadWhatTheyNeedFromTheBucket() {
    ServerProcess server(m_s3.serverArgs("previews/"));
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key = server.addUser("previews@example.com", kPassword);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    QByteArray small;
    QBuffer buffer(&small);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
    // The same picture claiming 12000 × 12000 in its frame header, then megabytes of no use.
    QByteArray huge = small;
    const qsizetype frame = huge.indexOf("\xff\xc0");
    QVERIFY(frame > 0);
    huge.replace(frame + 5, 4, QByteArray("\x2e\xe0\x2e\xe0", 4));
    huge += randomBytes(20 << 20, 'j');
    Http http(server.url());
    QStringList ids;
    QStringList codes;
    for (const QByteArray& data : {small, huge}) {
        UploadParts parts;
        parts.key = key;
        parts.data = data;
        parts.fileName = "picture.jpg";
        const HttpResult reply = http.upload(parts);
        QVERIFY2(reply.body.startsWith("0,"), reply.body.constData());
        ids << QString::fromUtf8(reply.body).section(',', 2, 2);
        codes << codeOf(reply);
    }
    const QByteArray preview =
        QByteArray::fromBase64(http.post("/api/thumb", {{"k", key}, {"i", ids[0]}}).body);
    QCOMPARE(QImage::fromData(preview).size(), QSize(64, 48));

    const qsizetype logged = m_s3.log().size();
    QCOMPARE(http.post("/api/thumb", {{"k", key}, {"i", ids[1]}}).body, QByteArray("-1"));
    QTest::qWait(300);
    const QString after = m_s3.log().mid(logged);
    QVERIFY2(after.count("/previews/files/" + codes[1] + " 206") == 1, qPrintable(after));
}

void TestServerStorage::wrongSecretIsRefused() {
    QTemporaryDir data;
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    S3Process::addCredentials(environment, "not the secret");
    server.setProcessEnvironment(environment);
    server.start(QUONK_BINARY_DIR "/server/quonk-server",
                 m_s3.serverArgs("wrong/") +
                     QStringList{"--data", data.path(), "--listen", "127.0.0.1:0"});
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(server.readAllStandardError().contains("the secret key does not match"),
             qPrintable(m_s3.log()));
}

void TestServerStorage::sweepRemovesOldOrphans_data() {
    QTest::addColumn<QString>("storage");
    QTest::newRow("folder") << "file";
    QTest::newRow("bucket") << "s3";
}

// What a crash between storing and recording leaves is an object whose intent never became an
// upload: the sweep at start removes those older than its grace. An object the database does
// not know stays, and so does everything when the database is not the store's.
void TestServerStorage::sweepRemovesOldOrphans() {
    QFETCH(QString, storage);
    QTemporaryDir data;
    const QString where = storage == "s3" ? "sweep/" : data.path();
    QStringList codes;
    {
        ServerProcess server(args(storage, where), data.path());
        QVERIFY2(server.isRunning(), qPrintable(server.log()));
        const QString key = server.addUser("sweep@example.com", kPassword);
        Http http(server.url());
        for (char seed : {'a', 'b', 'c'}) {
            UploadParts parts;
            parts.key = key;
            parts.data = randomBytes(2000, seed);
            codes << codeOf(http.upload(parts));
        }
        QCOMPARE(http.post("/api/thumb", {{"k", key}, {"i", "3"}}).status, 200);
    }
    // codes[0]: an old intent, no record; codes[1]: no record, no intent; codes[2]: recorded.
    QVERIFY(runSql(data.path(), "DELETE FROM uploads WHERE id IN (1, 2); INSERT INTO "
                                "upload_intents (code, started) VALUES ('" +
                                    codes[0] + "', 0)"));
    for (const QString& code : codes)
        age(storage, where, code);

    ServerProcess restarted(args(storage, where), data.path());
    QVERIFY2(restarted.isRunning(), qPrintable(restarted.log()));
    QStringList left = {codes[1], codes[2]};
    left.sort();
    QCOMPARE(stored(storage, where, "files"), left);
    QVERIFY(restarted.log().contains("sweep: removed what 1 unfinished or deleted uploads left"));
    QCOMPARE(Http(restarted.url()).get("/" + codes[2]).body, randomBytes(2000, 'c'));

    // A server on the same store with a database of its own.
    ServerProcess stranger(storage == "s3" ? args(storage, where)
                                           : QStringList{"--storage", "file:" + data.path()});
    QVERIFY2(stranger.isRunning(), qPrintable(stranger.log()));
    QCOMPARE(stored(storage, where, "files"), left);
    QVERIFY(stranger.log().contains("holds files but the database has no uploads"));
}

void TestServerStorage::killedUploadsLeaveNothingServed_data() {
    QTest::addColumn<QString>("storage");
    QTest::addColumn<bool>("postgres");
    QTest::newRow("folder, SQLite") << "file" << false;
    QTest::newRow("bucket, SQLite") << "s3" << false;
    QTest::newRow("bucket, PostgreSQL") << "s3" << true;
}

// Five times over: an instance killed while 50 MiB uploads stream in. Nothing half-written is
// ever under a name, the database stays whole, and the next start leaves no draft behind.
void TestServerStorage::killedUploadsLeaveNothingServed() {
    QFETCH(QString, storage);
    QFETCH(bool, postgres);
    QTemporaryDir data;
    const QString where =
        storage == "s3" ? "killed-" + QString::number(postgres) + "/" : data.path();
    QStringList serverArgs = args(storage, where) + QStringList{"--max-upload-mb", "60"};
    if (postgres) {
        PostgresCluster& cluster = PostgresCluster::shared();
        QVERIFY2(cluster.isRunning(), qPrintable(cluster.error()));
        const QString database = cluster.createDatabase();
        QVERIFY2(!database.isEmpty(), qPrintable(cluster.error()));
        serverArgs << "--database" << database;
    }
    const QByteArray file = randomBytes(50 * 1024 * 1024, 'k');
    QString key;
    QString firstCode;
    for (int round = 0; round < 5; ++round) {
        ServerProcess server(serverArgs, data.path());
        QVERIFY2(server.isRunning(), qPrintable(server.log()));
        if (key.isEmpty()) {
            key = server.addUser("killed@example.com", kPassword);
            UploadParts parts;
            parts.key = key;
            parts.data = "complete";
            firstCode = codeOf(Http(server.url()).upload(parts));
        }
        const QByteArray boundary = "----quonkKILLED";
        QByteArray body = "--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n" + key.toUtf8() +
                          "\r\n--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n" +
                          Http::md5(file) + "\r\n--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"f\"; "
                          "filename=\"big.png\"\r\n\r\n";
        const qsizetype total = body.size() + file.size() + boundary.size() + 8;
        const QUrl url(server.url());
        QList<QTcpSocket*> sockets;
        for (int i = 0; i < 2; ++i) {
            auto* socket = new QTcpSocket(this);
            socket->connectToHost(url.host(), static_cast<quint16>(url.port()));
            QVERIFY(socket->waitForConnected(5000));
            socket->write("POST /api/up HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "multipart/form-data; boundary=" +
                          boundary + "\r\nContent-Length: " + QByteArray::number(total) +
                          "\r\n\r\n" + body);
            // Stopped somewhere past the first parts of the file.
            socket->write(file.left((20 + 5 * round + 3 * i) * 1024 * 1024));
            sockets << socket;
        }
        for (QTcpSocket* socket : sockets) {
            while (socket->bytesToWrite() > 0)
                QVERIFY(socket->waitForBytesWritten(10000));
        }
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(server.pid()), SIGKILL);
        QVERIFY(QTest::qWaitFor([&server] { return !server.isRunning(); }, 10000));
        qDeleteAll(sockets);

        QStringList named = stored(storage, where, "files");
        named.removeIf([](const QString& name) { return name.startsWith(".tmp-"); });
        QCOMPARE(named, QStringList{firstCode});
        QVERIFY(server.databaseIntact());
        QCOMPARE(server.sql("SELECT COUNT(*) FROM uploads"), QString("1"));
    }
    ServerProcess last(serverArgs, data.path());
    QVERIFY2(last.isRunning(), qPrintable(last.log()));
    QCOMPARE(stored(storage, where, "files"), QStringList{firstCode});
    QCOMPARE(Http(last.url()).get("/" + firstCode).body, QByteArray("complete"));
}

void TestServerStorage::migrationToBucketServesEveryLink() {
    QTemporaryDir data;
    QMap<QString, QByteArray> links;
    {
        ServerProcess server({}, data.path());
        QVERIFY2(server.isRunning(), qPrintable(server.log()));
        const QString key = server.addUser("moving@example.com", kPassword);
        Http http(server.url());
        for (char seed : {'x', 'y'}) {
            UploadParts parts;
            parts.key = key;
            parts.data = randomBytes(300 * 1024, seed);
            links.insert(codeOf(http.upload(parts)), parts.data);
        }
    }
    const auto migrate = [&](QByteArray* output) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        S3Process::addCredentials(environment);
        process.setProcessEnvironment(environment);
        process.start(QUONK_BINARY_DIR "/server/quonk-server",
                      {"--data", data.path(), "--s3-endpoint", m_s3.endpoint(), "migrate", "--from",
                       "file:" + data.path(), "--to", "s3://quonk/moved"});
        const bool ok = process.waitForFinished(30000) && process.exitCode() == 0;
        *output = process.readAllStandardOutput() + process.readAllStandardError();
        return ok;
    };
    QByteArray output;
    QVERIFY2(migrate(&output), output.constData());
    QCOMPARE(output, QByteArray("copied 2, already there 0, failed 0\n"));
    const QStringList objects = m_s3.objects("moved/");
    QVERIFY2(migrate(&output), output.constData());
    QCOMPARE(output, QByteArray("copied 0, already there 2, failed 0\n"));
    QCOMPARE(m_s3.objects("moved/"), objects);

    QDir(data.path()).rename("files", "files.old");
    ServerProcess moved(m_s3.serverArgs("moved"), data.path());
    QVERIFY2(moved.isRunning(), qPrintable(moved.log()));
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QCOMPARE(Http(moved.url()).get("/" + it.key()).body, it.value());
}

void TestServerStorage::migrateRefusesWhatItCannotCopy_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("said");
    const QString pairs = "migrate copies --from sqlite:PATH --to postgresql://";
    QTest::newRow("files into a database") << "file:DATA"
                                           << "postgresql://quonk@127.0.0.1/q" << pairs;
    QTest::newRow("rows into a bucket") << "sqlite:DATA/quonk.sqlite3"
                                        << "s3://quonk/rows" << pairs;
    QTest::newRow("unknown source") << "ftp://files.example.org"
                                    << "s3://quonk/ftp" << pairs;
    QTest::newRow("password stays hidden") << "postgresql://quonk:hunter2@127.0.0.1/q"
                                           << "s3://quonk/pg"
                                           << "postgresql://quonk:…@127.0.0.1/q";
    QTest::newRow("folder without uploads") << "file:DATA/empty"
                                            << "s3://quonk/empty"
                                            << "no uploads in DATA/empty";
}

// The two copies never mix, and a mistaken pair is named back without its password.
void TestServerStorage::migrateRefusesWhatItCannotCopy() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, said);
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkdir("empty"));
    from.replace("DATA", data.path());
    said.replace("DATA", data.path());
    QProcess process;
    process.start(QUONK_BINARY_DIR "/server/quonk-server",
                  {"--data", data.path(), "--s3-endpoint", m_s3.endpoint(), "migrate", "--from",
                   from, "--to", to});
    QVERIFY(process.waitForFinished(30000));
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY2(!error.contains("hunter2"), qPrintable(error));
    QVERIFY(m_s3.objects("").filter(QRegularExpression("^(rows|ftp|pg|empty)/")).isEmpty());
}

QTEST_MAIN(TestServerStorage)
#include "tst_server_storage.moc"
