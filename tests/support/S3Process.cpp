/*
 * Runs an S3-compatible server under node on a port it picks itself, and learns its address from
 * what it prints. The constructor blocks until that line appears or the process ends; without the
 * line m_endpoint stays empty and isRunning() is false. Stored objects are then read straight from
 * the temporary folder, not through the server.
 */
#include "S3Process.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr const char* kSuffix = "._S3rver_object";

} // namespace

S3Process::S3Process() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // NODE_PATH lets node find the modules in the build folder, although the script lies in the
    // source folder.
    environment.insert("NODE_PATH", QStringLiteral(QUONK_BINARY_DIR "/s3rver/node_modules"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Its continuation tokens use DES, which OpenSSL 3 keeps in the legacy provider.
    m_process.start("node",
                    {"--openssl-legacy-provider",
                     QStringLiteral(QUONK_SOURCE_DIR "/tests/support/s3rver/launch.js"), "-d",
                     m_dir.path(), "-a", "127.0.0.1", "-p", "0", "--configure-bucket", kBucket});
    if (!m_process.waitForStarted(10000))
        return;
    static const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+):(\\d+)"));
    QRegularExpressionMatch match;
    while (!(match = listening.match(QString::fromUtf8(m_log))).hasMatch() &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        m_log += m_process.readAll();
    }
    if (match.hasMatch())
        m_endpoint = "http://" + match.captured(1) + ":" + match.captured(2);
}

S3Process::~S3Process() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    // Waits again after a kill, so that the process is gone before m_dir removes the folder it
    // writes to.
    m_process.waitForFinished(5000);
}

bool S3Process::isRunning() const {
    return !m_endpoint.isEmpty() && m_process.state() == QProcess::Running;
}

QString S3Process::endpoint() const {
    return m_endpoint;
}

QString S3Process::log() {
    m_log += m_process.readAll();
    return QString::fromUtf8(m_log);
}

QStringList S3Process::objects(const QString& prefix) const {
    const QString root = m_dir.filePath(kBucket);
    QStringList keys;
    // Hidden also lets in files whose names begin with a dot.
    QDirIterator it(root, {QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The path below the bucket folder, less the suffix, is the key:
        // "ab/files/x._S3rver_object" becomes "ab/files/x".
        QString key = QDir(root).relativeFilePath(it.next());
        key.chop(static_cast<qsizetype>(qstrlen(kSuffix)));
        if (key.startsWith(prefix) && !key.startsWith("._S3rver"))
            keys << key;
    }
    keys.sort();
    return keys;
}

QString S3Process::objectFile(const QString& key) const {
    return m_dir.filePath(QString(kBucket) + "/" + key + kSuffix);
}

QStringList S3Process::serverArgs(const QString& prefix) const {
    return {"--storage", QString("s3://") + kBucket + "/" + prefix, "--s3-endpoint", m_endpoint};
}

void S3Process::addCredentials(QProcessEnvironment& environment, const QString& secret) {
    environment.insert("AWS_ACCESS_KEY_ID", kAccessKey);
    environment.insert("AWS_SECRET_ACCESS_KEY", secret);
}
