#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An S3-compatible server for one test, on 127.0.0.1 with a free port and a fresh folder, with
// the bucket "quonk". It checks Signature V4 with the keys below. Objects land in
// DIR/quonk/KEY._S3rver_object, so a test can see what the store holds.
class S3Process {
public:
    static constexpr const char* kAccessKey = "S3RVER";
    static constexpr const char* kSecretKey = "S3RVER";
    static constexpr const char* kBucket = "quonk";

    S3Process();
    ~S3Process();
    S3Process(const S3Process&) = delete;
    S3Process& operator=(const S3Process&) = delete;

    bool isRunning() const;
    QString endpoint() const; // http://127.0.0.1:PORT
    QString log();
    // The keys of the objects under `prefix`, sorted.
    QStringList objects(const QString& prefix) const;
    // The file holding an object's bytes (its modification time is the object's).
    QString objectFile(const QString& key) const;

    // Arguments and environment that point quonk-server at this store, under `prefix`.
    QStringList serverArgs(const QString& prefix) const;
    static void addCredentials(QProcessEnvironment& environment,
                               const QString& secret = kSecretKey);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_endpoint;
    QByteArray m_log;
};
