#include "ServerProcess.h"

#include "NginxProcess.h"
#include "PostgresCluster.h"
#include "S3Process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtEndian>
#include <csignal>
#include <sys/prctl.h>

namespace {

const QString kServerBinary = QStringLiteral(QUONK_BINARY_DIR "/server/quonk-server");

// Each character adds 5 bits, and a byte is taken once 8 are waiting. For "MZXQ" the second
// character completes 'f' with 2 bits left over, the fourth completes 'o' with 4 left, and those
// are dropped. Characters outside the alphabet, such as "=" or spaces, are skipped.
QByteArray base32Decode(const QString& text) {
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        const int value = alphabet.indexOf(c.toLatin1());
        if (value < 0)
            continue;
        // Used bits are not cleared; they move up and out of the 32 bits, and the mask below picks
        // the current byte. At most 12 bits are waiting at a time, so none is lost.
        buffer = (buffer << 5) | static_cast<quint32>(value);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// One request, waited for in a local event loop; the body is returned, the status set.
QByteArray send(QNetworkAccessManager& network, const QNetworkRequest& request,
                const QByteArray* form, int* status) {
    // A null form means GET; any other, even an empty one, means POST.
    QNetworkReply* reply = form ? network.post(request, *form) : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the status attribute is unset and *status becomes 0.
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

QNetworkRequest formRequest(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Redirects are followed, except from https to http, so send() reports the status and body of
    // the page finally reached.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// Empty when the page has no such field.
QString csrfOf(const QByteArray& page) {
    static const QRegularExpression field(QStringLiteral(R"re(name="csrf" value="([^"]+)")re"));
    return field.match(QString::fromUtf8(page)).captured(1);
}

// The database of a data folder on the engine the test runs on; empty when none can be made.
QString databaseFor(const QString& dataDir, const QStringList& extraArgs) {
    // An address given in the arguments wins over the environment variable, which in turn wins
    // over the SQLite file in the data folder.
    const qsizetype given = extraArgs.indexOf(QStringLiteral("--database"));
    if (given >= 0 && given + 1 < extraArgs.size())
        return extraArgs[given + 1];
    if (qEnvironmentVariable("QUONK_TEST_DATABASE") != QLatin1String("postgresql"))
        return dataDir + "/quonk.sqlite3";
    // Remembers the database of each folder, so a server restarted on its old folder finds its old
    // data.
    static QMap<QString, QString> databases;
    if (!databases.contains(dataDir)) {
        PostgresCluster& cluster = PostgresCluster::shared();
        const QString url = cluster.isRunning() ? cluster.createDatabase() : QString();
        if (url.isEmpty()) {
            qWarning("no PostgreSQL database: %s", qPrintable(cluster.error()));
            return {};
        }
        // Only a success is stored; after a failure the next server on this folder tries again.
        databases[dataDir] = url;
    }
    return databases[dataDir];
}

S3Process& sharedStore() {
    static S3Process store;
    return store;
}

// The first 12 hex digits of the path's hash: the same folder leads to the same objects, while
// other folders get a prefix of their own.
QString prefixOf(const QString& dataDir) {
    return QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12) +
           "/";
}

// The keys of the test store; a server on a folder ignores them.
QProcessEnvironment serverEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    S3Process::addCredentials(environment);
    return environment;
}

} // namespace

bool ServerProcess::behindProxy() {
    return qgetenv("QUONK_TEST_PROXY") == "nginx";
}

bool ServerProcess::usesS3() {
    return qgetenv("QUONK_TEST_STORAGE") == "s3";
}

QStringList ServerProcess::storedFiles() const {
    if (!usesS3()) {
        QStringList files = QDir(m_dataDir + "/files").entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }
    const QString prefix = prefixOf(m_dataDir) + "files/";
    QStringList names = sharedStore().objects(prefix);
    // Leaves the bare name: "0123456789ab/files/x" becomes "x". The order stays sorted, because
    // the part removed is the same in each key.
    for (QString& name : names)
        name.remove(0, prefix.size());
    return names;
}

namespace {

// Starts quonk-server and returns its address once it listens (empty when it did not start);
// what it printed until then goes to `output`.
QString startServer(QProcess& process, const QStringList& args, QString& output) {
    process.setProgram(kServerBinary);
    process.setProcessEnvironment(serverEnvironment());
    // A test that crashes must not leave its server behind.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setArguments(args);
    process.start();
    if (!process.waitForStarted(10000))
        return {};
    // Anything printed before (the --demo account) is skipped.
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)\n"));
    QRegularExpressionMatch match;
    // The pattern includes the line's end, so an address cut short by a read is not taken for the
    // whole one. Only standard output is read here; standard error stays buffered for log().
    while (!(match = listening.match(output)).hasMatch() && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return match.captured(1);
}

} // namespace

// The initialisers depend on the order of the members in the class: m_dir, then m_dataDir, then
// m_database.
ServerProcess::ServerProcess(const QStringList& extraArgs, const QString& dataDir,
                             const QString& listen)
    : m_dataDir(dataDir.isEmpty() ? m_dir.path() : dataDir),
      m_database(databaseFor(m_dataDir, extraArgs)) {
    if (m_database.isEmpty())
        return;
    if (usesS3())
        m_storageArgs = sharedStore().serverArgs(prefixOf(m_dataDir));
    // When extraArgs already names a database, this repeats the same address, as databaseFor()
    // returned it from there.
    QStringList args = extraArgs + m_storageArgs + QStringList{"--database", m_database};
    // Chosen before anything starts: the servers need the port for --public-url, but nginx starts
    // last because it needs the addresses of both servers.
    const quint16 proxyPort = behindProxy() ? NginxProcess::freePort() : 0;
    if (behindProxy()) {
        args << "--trusted-proxy"
             << "127.0.0.1"
             << "--public-url"
             << "http://127.0.0.1:" + QString::number(proxyPort);
    }
    args << "--data" << m_dataDir;
    m_url = startServer(m_process,
                        args + QStringList{"--listen", listen.isEmpty() ? "127.0.0.1:0" : listen},
                        m_startupOutput);
    if (m_url.isEmpty() || !behindProxy())
        return;
    m_second = std::make_unique<QProcess>();
    QString secondOutput;
    // The second server takes any free port; `listen` applies to the first alone. Its startup
    // output is dropped, so startupOutput() shows only the first one's.
    const QString second =
        startServer(*m_second, args + QStringList{"--listen", "127.0.0.1:0"}, secondOutput);
    m_proxy = std::make_unique<NginxProcess>(
        proxyPort, QStringList{QUrl(m_url).authority(), QUrl(second).authority()});
    // From here on tests talk to nginx. If the second server or nginx failed, the address is
    // cleared, so that isRunning() is false even though the first server is up.
    m_url = second.isEmpty() || !m_proxy->isRunning() ? QString() : m_proxy->url();
}

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::isRunning() const {
    return !m_url.isEmpty() && m_process.state() == QProcess::Running &&
           (!m_second || m_second->state() == QProcess::Running);
}

QString ServerProcess::url() const {
    return m_url;
}

QString ServerProcess::dataDir() const {
    return m_dataDir;
}

// Each call appends what is new from the first server and then from the second, so with two
// servers the lines are not in order of time.
QString ServerProcess::log() {
    m_log += m_process.readAllStandardError();
    if (m_second)
        m_log += m_second->readAllStandardError();
    return QString::fromUtf8(m_log);
}

bool ServerProcess::admin(const QStringList& args, const QByteArray& stdinText) {
    QProcess process;
    process.setProcessEnvironment(serverEnvironment());
    // A separate run of the program on the same data, database and storage as the server; these
    // options come before the command itself.
    process.start(kServerBinary, QStringList{"--data", dataDir(), "--database", m_database} +
                                     m_storageArgs + args);
    process.write(stdinText);
    // Signals the end of input, so that a command reading standard input does not wait for more.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(30000);
    m_adminOutput = QString::fromUtf8(process.readAllStandardOutput());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The password goes through standard input with a line end, not on the command line.
QString ServerProcess::addUser(const QString& email, const QString& password) {
    if (!admin({"user", "add", email}, password.toUtf8() + '\n'))
        return {};
    return apiKey(email);
}

QString ServerProcess::apiKey(const QString& email) {
    return admin({"user", "show-key", email}) ? m_adminOutput.trimmed() : QString();
}

QString ServerProcess::enableTwoFactor(const QString& email, const QString& password) {
    QNetworkAccessManager network;
    network.setCookieJar(new QNetworkCookieJar(&network));
    int status = 0;
    const QString csrf =
        csrfOf(send(network, formRequest(m_url + "/login.html"), nullptr, &status));
    QUrlQuery login;
    login.addQueryItem("csrf", csrf);
    login.addQueryItem("email", email);
    login.addQueryItem("password", password);
    const QByteArray loginForm = login.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray page = send(network, formRequest(m_url + "/login.html"), &loginForm, &status);
    const auto secret = QRegularExpression(R"(<code id="secret">([A-Z2-7]+)</code>)").match(page);
    if (!secret.hasMatch())
        return {};
    QUrlQuery confirm;
    // The account's forms carry a token of the new session.
    confirm.addQueryItem("csrf", csrfOf(page));
    confirm.addQueryItem("code", totpCode(secret.captured(1)));
    confirm.addQueryItem("password", password);
    const QByteArray confirmForm = confirm.toString(QUrl::FullyEncoded).toUtf8();
    send(network, formRequest(m_url + "/account/2fa"), &confirmForm, &status);
    return status == 200 ? secret.captured(1) : QString();
}

QByteArray ServerProcess::releaseArchive(const QByteArray& content) {
    QTemporaryDir work;
    QFile member(work.filePath(QStringLiteral("quonk.app")));
    if (!member.open(QIODevice::WriteOnly) || member.write(content) != content.size())
        return {};
    // Closing writes out QFile's buffer, so that cmake packs the complete content.
    member.close();
    QProcess pack;
    pack.setWorkingDirectory(work.path());
    // Runs inside the work folder, so the entry in the archive is plain quonk.app without a path.
    pack.start(QStringLiteral("cmake"),
               {"-E", "tar", "cf", "release.zip", "--format=zip", "quonk.app"});
    if (!pack.waitForFinished() || pack.exitStatus() != QProcess::NormalExit ||
        pack.exitCode() != 0)
        return {};
    QFile zip(work.filePath(QStringLiteral("release.zip")));
    return zip.open(QIODevice::ReadOnly) ? zip.readAll() : QByteArray();
}

QString ServerProcess::totpCode(const QString& base32Secret, qint64 unixTime) {
    if (unixTime < 0)
        unixTime = QDateTime::currentSecsSinceEpoch();
    QByteArray counter(8, '\0');
    // The counter is the number of whole 30-second steps, as 8 big-endian bytes: times 30 to 59
    // give 1, and 60 gives 2.
    qToBigEndian<quint64>(static_cast<quint64>(unixTime / 30), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, base32Decode(base32Secret),
                                                            QCryptographicHash::Sha1);
    // The low 4 bits of the last byte choose an offset from 0 to 15, so the 4 bytes read from
    // there end within the 20 bytes of the SHA-1 result.
    const int offset = mac.back() & 0x0f;
    // Clearing the top bit leaves a 31-bit number. Its last six digits are the code, with zeros in
    // front: 1000042 gives "000042".
    const quint32 binary = qFromBigEndian<quint32>(mac.constData() + offset) & 0x7fffffff;
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

int ServerProcess::stop() {
    // nginx goes first, so that it passes no requests to servers that are shutting down.
    m_proxy.reset();
    int status = 0;
    for (QProcess* process : {m_second.get(), &m_process}) {
        if (!process)
            continue;
        // A process that has already ended is not signalled again, but its exit code still counts,
        // so a repeated stop() returns the same result.
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
            // Collects what the server wrote to standard error while it was ending.
            log();
        }
        // The higher of the two codes is returned, so a failure of either server shows.
        status = std::max(status, process->exitCode());
    }
    return status;
}

QString ServerProcess::sql(const QString& query, bool* ok) {
    if (onPostgres())
        return PostgresCluster::shared().psql(m_database, query, ok);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {m_database, query});
    const bool finished = sqlite.waitForFinished(30000);
    // For SQLite, success also requires that nothing was written to standard error.
    if (ok)
        *ok = finished && sqlite.exitStatus() == QProcess::NormalExit && sqlite.exitCode() == 0 &&
              sqlite.readAllStandardError().isEmpty();
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

bool ServerProcess::databaseIntact() {
    bool ok = false;
    // integrity_check prints "ok" and foreign_key_check prints a row for each violation, so the
    // output is exactly "ok" only when both pass.
    if (!onPostgres())
        return sql("PRAGMA integrity_check; PRAGMA foreign_key_check;", &ok) == "ok" && ok;
    sql("CREATE EXTENSION IF NOT EXISTS amcheck", &ok);
    // bt_index_check raises an error on a damaged index, which fails the whole query; with true it
    // also checks that the table's rows are present in the index. If the extension could not be
    // created, the function is unknown and the query fails too.
    const QString checked =
        sql("SELECT count(bt_index_check(c.oid, true)) FROM pg_index i "
            "JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON a.oid = c.relam "
            "WHERE a.amname = 'btree' AND c.relnamespace = 'public'::regnamespace",
            &ok);
    // The count is the number of indexes checked. Requiring more than 0 keeps a database without
    // any from passing unchecked.
    return ok && checked.toInt() > 0;
}
