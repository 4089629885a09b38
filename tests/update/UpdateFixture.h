#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Bundles, zip archives and signatures for the update tests; signing runs
// the real quonk-sign.
namespace UpdateFixture {

struct Entry {
    enum class Type { File, Directory, Link };
    QString name;
    // A file's bytes or a link's target.
    QByteArray data;
    Type type = Type::File;
    int mode = 0644;
};

inline const QString identifier = QStringLiteral("in.quonk.mac");

QByteArray info(const QString& identifier, const QString& build);
// A bundle folder's entries under `top`: Info.json and bin/quonk.
QList<Entry> bundle(const QString& build, const QByteArray& program,
                    const QString& identifier = UpdateFixture::identifier,
                    const QString& top = QStringLiteral("quonk.app"));
bool writeZip(const QString& path, const QList<Entry>& entries);
// Writes the entries below `folder` (a bundle's parent).
bool writeFiles(const QString& folder, const QList<Entry>& entries);

// Makes a key pair; returns the public key in hex (empty on failure).
QString keygen(const QString& secretKeyFile);
// Writes ARCHIVE.sig.
bool sign(const QString& secretKeyFile, const QString& archive);

// Every path below `root` with its content ("dir", or "link -> target").
QMap<QString, QByteArray> snapshot(const QString& root);

} // namespace UpdateFixture
