#include "ServerConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// quonk-server --config FILE: the file's lines as options, the command line over them.
class tst_ServerConfig : public QObject {
    Q_OBJECT

private slots:
    void configFile_data();
    void configFile();

private:
    QTemporaryDir m_dir;
};

void tst_ServerConfig::configFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<qint64>("maxUploadBytes");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QStringList>("command");

    const QByteArray settings = "# the shipped example\n"
                                "\n"
                                "  listen =  0.0.0.0:9000  \n"
                                "max-upload-mb=5\n"
                                "demo = true\n";
    QTest::newRow("values") << settings << QStringList() << ""
                            << "0.0.0.0:9000" << qint64(5 << 20) << true << QStringList();
    QTest::newRow("command line wins, before or after --config")
        << settings
        << QStringList{"--listen", "127.0.0.1:1234", "--config", "FILE", "--max-upload-mb",
                       "7",        "user",           "add",      "a@b.c"}
        << ""
        << "127.0.0.1:1234" << qint64(7 << 20) << true << QStringList{"user", "add", "a@b.c"};
    QTest::newRow("flag switched off")
        << QByteArray("demo = false\n") << QStringList() << ""
        << "127.0.0.1:8917" << qint64(100 << 20) << false << QStringList();
    QTest::newRow("unknown key") << QByteArray("listen = 0.0.0.0:80\n\ncolour = green\n")
                                 << QStringList() << "FILE:3: unknown key colour"
                                 << "" << 0LL << false << QStringList();
    QTest::newRow("line without =") << QByteArray("# ok\nlisten 0.0.0.0:80\n") << QStringList()
                                    << "FILE:2: expected key = value"
                                    << "" << 0LL << false << QStringList();
    QTest::newRow("bad value") << QByteArray("threads = 0\n") << QStringList()
                               << "FILE:1: --threads takes a number from 1 to 256"
                               << "" << 0LL << false << QStringList();
    QTest::newRow("bad storage") << QByteArray("storage = ftp://files.example.org\n")
                                 << QStringList()
                                 << "FILE:1: --storage takes file:DIR or s3://BUCKET[/PREFIX]"
                                 << "" << 0LL << false << QStringList();
    QTest::newRow("flag with a value")
        << QByteArray("demo = yes\n") << QStringList() << "FILE:1: demo takes true or false"
        << "" << 0LL << false << QStringList();
    QTest::newRow("no nesting") << QByteArray("config = /etc/other.conf\n") << QStringList()
                                << "FILE:1: unknown key config"
                                << "" << 0LL << false << QStringList();
    QTest::newRow("unknown option, last")
        << QByteArray() << QStringList{"--bogus"} << "unknown option --bogus"
        << "" << 0LL << false << QStringList();
    QTest::newRow("unknown option, before a value")
        << QByteArray() << QStringList{"--bogus", "1", "--threads", "2"} << "unknown option --bogus"
        << "" << 0LL << false << QStringList();
    QTest::newRow("option without its value")
        << QByteArray() << QStringList{"--threads"} << "--threads needs a value"
        << "" << 0LL << false << QStringList();
    QTest::newRow("trusted proxies as a list")
        << QByteArray("trusted-proxy = 127.0.0.1,10.0.0.1\n") << QStringList()
        << "FILE:1: --trusted-proxy takes one numeric address (repeat it for more), not "
           "127.0.0.1,10.0.0.1"
        << "" << 0LL << false << QStringList();
    QTest::newRow("trusted proxy by name")
        << QByteArray() << QStringList{"--trusted-proxy", "localhost"}
        << "--trusted-proxy takes one numeric address (repeat it for more), not localhost"
        << "" << 0LL << false << QStringList();
    QTest::newRow("trusted proxy, IPv6 written long")
        << QByteArray("trusted-proxy = 0:0::1\nlisten = 127.0.0.1:1\n") << QStringList() << ""
        << "127.0.0.1:1" << qint64(100 << 20) << false << QStringList();
}

void tst_ServerConfig::configFile() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, listen);
    QFETCH(qint64, maxUploadBytes);
    QFETCH(bool, demo);
    QFETCH(QStringList, command);

    const QString path = m_dir.filePath(QStringLiteral("quonk-server.conf"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(file);
    out.close();
    if (!arguments.contains(QStringLiteral("--config")))
        arguments = QStringList{QStringLiteral("--config"), QStringLiteral("FILE")} + arguments;
    arguments.replaceInStrings(QStringLiteral("FILE"), path);
    arguments.prepend(QStringLiteral("quonk-server"));
    std::vector<std::string> words;
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());

    const CommandLine line = CommandLine::parse(int(argv.size()), argv.data());
    QCOMPARE(QString::fromStdString(line.error),
             QString(error).replace(QStringLiteral("FILE"), path));
    if (!error.isEmpty())
        return;
    const ServerConfig& config = line.config;
    QCOMPARE(QString::fromStdString(config.host + ":" + std::to_string(config.port)), listen);
    QCOMPARE(config.maxUploadBytes, maxUploadBytes);
    QCOMPARE(config.demo, demo);
    QStringList commandWords;
    for (const std::string& word : line.command)
        commandWords << QString::fromStdString(word);
    QCOMPARE(commandWords, command);
}

QTEST_GUILESS_MAIN(tst_ServerConfig)
#include "tst_ServerConfig.moc"
