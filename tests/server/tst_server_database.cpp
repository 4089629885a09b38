#include "Database.h"
#include "PostgresCluster.h"
#include "Uploads.h"
#include "WebSessions.h"

#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

// The metadata engines behind one interface, against real SQLite files and a real PostgreSQL
// cluster: what the account and upload code relies on holds for both.
class TestServerDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void failedTransactionLeavesNothing_data();
    void failedTransactionLeavesNothing();
    void startsTogetherMigrateOnce_data();
    void startsTogetherMigrateOnce();
    void usageFollowsUploads_data();
    void usageFollowsUploads();
    void usageCountedWhenMigrated_data();
    void usageCountedWhenMigrated();
    void viewsReachEveryInstance_data();
    void viewsReachEveryInstance();
    void sessionsPerAccountAreCapped_data();
    void sessionsPerAccountAreCapped();
    void expiredRowsAreFoundByIndex();

private:
    void addEngines();
    QString freshUrl(const QString& engine);
    static int64_t addAccount(Database& db, const std::string& email);

    // Holds the SQLite files and removes them when the test object goes.
    QTemporaryDir m_dir;
    // Number of SQLite files named so far, which keeps one row from opening the database of
    // another.
    int m_files = 0;
};

void TestServerDatabase::initTestCase() {
    // Without the cluster the whole run fails, the SQLite rows included, so a missing PostgreSQL
    // can't pass unnoticed.
    QVERIFY2(PostgresCluster::shared().isRunning(), qPrintable(PostgresCluster::shared().error()));
}

void TestServerDatabase::addEngines() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// PostgreSQL gets a new database in the shared cluster. For SQLite only a new path is made up,
// db1.sqlite3 first, and the file appears when a Database opens it.
QString TestServerDatabase::freshUrl(const QString& engine) {
    if (engine == "postgresql")
        return PostgresCluster::shared().createDatabase();
    return "sqlite:" + m_dir.filePath(QString("db%1.sqlite3").arg(++m_files));
}

void TestServerDatabase::sessionsPerAccountAreCapped_data() {
    addEngines();
}

// However many sessions one credential mints, the account keeps the newest few.
void TestServerDatabase::sessionsPerAccountAreCapped() {
    QFETCH(QString, engine);
    Database db(freshUrl(engine).toStdString(), 2);
    WebSessions sessions(db);
    const int64_t alice = addAccount(db, "alice@example.com");
    const int64_t bob = addAccount(db, "bob@example.com");
    const std::string bobs = sessions.start(bob, 1000);
    std::vector<std::string> tokens;
    for (int i = 0; i < WebSessions::kPerAccount + 5; ++i)
        tokens.push_back(sessions.start(alice, 1000 + i));
    const int64_t now = 1000 + WebSessions::kPerAccount + 5;
    for (size_t i = 0; i < tokens.size(); ++i)
        QCOMPARE(sessions.accountFor(tokens[i], now).has_value(), i >= 5);
    QCOMPARE(sessions.accountFor(bobs, now), std::optional<int64_t>(bob));
}

// The expiry sweeps on every new session and sign-in token read an index, not the table.
void TestServerDatabase::expiredRowsAreFoundByIndex() {
    Database db(freshUrl("sqlite").toStdString());
    auto session = db.session();
    for (const char* table : {"web_sessions", "web_logins"}) {
        auto plan = session.query(std::string("EXPLAIN QUERY PLAN DELETE FROM ") + table +
                                  " WHERE expires < 5");
        QVERIFY(plan.step());
        QVERIFY2(QString::fromStdString(plan.text(3)).contains(QString(table) + "_by_expiry"),
                 plan.text(3).c_str());
    }
}

void TestServerDatabase::valuesRoundTrip_data() {
    addEngines();
}

void TestServerDatabase::valuesRoundTrip() {
    QFETCH(QString, engine);
    Database db(freshUrl(engine).toStdString(), 2);
    // The length is given because the value begins with a zero byte, where a plain C string would
    // end. The 0xff after it isn't valid UTF-8, so the value survives only if it is handled as
    // binary.
    const std::string blob("\0\x01\xff\\x00'?", 8);
    const std::string text = "é ' ? \\ ü";
    // Too large for 32 bits, so a column or binding of that width would show.
    const int64_t big = 5'000'000'000'000;
    int64_t id = 0;
    {
        auto session = db.session();
        // The '?' inside the SQL quotes is a literal and not a placeholder. Six values are bound
        // for seven columns, so numbering it by mistake would shift the values after it; the check
        // of row.text(1) below expects it back as it stands.
        session
            .query("INSERT INTO accounts (email, password_hash, api_key, api_key_hash, "
                   "totp_secret, reset_expires, created) VALUES (?, '?', ?, ?, ?, ?, ?)")
            .bind(1, text)
            .bind(2, "key")
            .bindBlob(3, "digest")
            .bindBlob(4, blob)
            .bindNull(5)
            .bind(6, big)
            .run();
        QCOMPARE(session.changes(), 1);
        // RETURNING makes the insert yield a row, so it is run with step and the new id is read
        // from column 0.
        auto insert =
            session.query("INSERT INTO uploads (account_id, code, file_name, "
                          "content_type, size, created) VALUES "
                          "((SELECT id FROM accounts), 'c', 'f', 't', ?, 0) RETURNING id");
        insert.bind(1, big);
        QVERIFY(insert.step());
        id = insert.integer(0);
        QVERIFY(id > 0);
    }
    // Reads in a new session after the first one has ended, so the values come from what was
    // stored.
    auto session = db.session();
    auto row = session.query("SELECT email, password_hash, totp_secret, reset_expires, created, "
                             "COALESCE(totp_pending, '') FROM accounts WHERE api_key_hash = ?");
    row.bindBlob(1, "digest");
    QVERIFY(row.step());
    QCOMPARE(row.text(0), text);
    QCOMPARE(row.text(1), "?");
    QCOMPARE(row.text(2), blob);
    QVERIFY(row.isNull(3));
    QCOMPARE(row.integer(4), big);
    QCOMPARE(row.text(5), "");
    QVERIFY(!row.step());
    // In PostgreSQL the sum of a bigint column has the type numeric, and integer() has to read
    // that too.
    auto sum = session.query("SELECT COALESCE(SUM(size), 0) FROM uploads WHERE id = ?");
    sum.bind(1, id);
    QVERIFY(sum.step());
    QCOMPARE(sum.integer(0), big);
}

void TestServerDatabase::failedTransactionLeavesNothing_data() {
    addEngines();
}

void TestServerDatabase::failedTransactionLeavesNothing() {
    QFETCH(QString, engine);
    Database db(freshUrl(engine).toStdString(), 2);
    // Opens a session for each count and gives it back on return, so it holds nothing while the
    // transactions run.
    const auto count = [&db] {
        auto session = db.session();
        auto query = session.query("SELECT COUNT(*) FROM rate_limits");
        query.step();
        return query.integer(0);
    };
    try {
        Database::Transaction tx(db);
        tx.query("INSERT INTO rate_limits (scope, key, due) VALUES ('a', 'b', 1)").run();
        // Same scope and key as the row before, so this insert throws and commit is never reached.
        // Leaving the block destroys the transaction, which must undo the first insert as well:
        // the count below is 0, not 1.
        tx.query("INSERT INTO rate_limits (scope, key, due) VALUES ('a', 'b', 2)").run();
        tx.commit();
        QFAIL("a duplicate key went in");
    } catch (const DatabaseError&) {
    }
    QCOMPARE(count(), 0);
    {
        // The connection that saw the failure serves the next transaction as usual.
        Database::Transaction tx(db);
        // The same key goes in now, since nothing of the failed attempt is left.
        tx.query("INSERT INTO rate_limits (scope, key, due) VALUES ('a', 'b', 1)").run();
        tx.commit();
    }
    QCOMPARE(count(), 1);
}

void TestServerDatabase::startsTogetherMigrateOnce_data() {
    addEngines();
}

void TestServerDatabase::startsTogetherMigrateOnce() {
    QFETCH(QString, engine);
    const std::string url = freshUrl(engine).toStdString();
    // Sized before the threads start and not changed after, because each thread keeps a reference
    // to its own element.
    std::vector<std::string> errors(4);
    std::vector<std::thread> starts;
    for (auto& error : errors)
        starts.emplace_back([&url, &error] {
            // An exception that leaves a thread function ends the whole program, so the message is
            // stored and checked after the join.
            try {
                Database db(url, 1);
            } catch (const DatabaseError& e) {
                error = e.what();
            }
        });
    for (auto& start : starts)
        start.join();
    for (const auto& error : errors)
        QVERIFY2(error.empty(), error.c_str());
    Database db(url, 1);
    auto session = db.session();
    // COUNT yields a row even for an empty table, so this passes as long as the table exists.
    auto tables = session.query("SELECT COUNT(*) FROM web_logins");
    QVERIFY(tables.step());
}

// The address doubles as key and key hash, so accounts with different addresses differ in all
// three columns.
int64_t TestServerDatabase::addAccount(Database& db, const std::string& email) {
    auto session = db.session();
    auto insert = session.query("INSERT INTO accounts (email, password_hash, api_key, "
                                "api_key_hash, created) VALUES (?, '', ?, ?, 0) RETURNING id");
    insert.bind(1, email).bind(2, email).bindBlob(3, email);
    insert.step();
    return insert.integer(0);
}

namespace {

// Builds an upload of the given size without any file behind it, since only the metadata is under
// test.
Upload sized(int64_t accountId, const std::string& code, int64_t size) {
    Upload upload;
    upload.accountId = accountId;
    upload.code = code;
    upload.fileName = code + ".txt";
    upload.contentType = "text/plain";
    upload.size = size;
    return upload;
}

} // namespace

void TestServerDatabase::usageFollowsUploads_data() {
    addEngines();
}

// The running total the quota check reads stays the sum of the account's uploads.
void TestServerDatabase::usageFollowsUploads() {
    QFETCH(QString, engine);
    Database db(freshUrl(engine).toStdString(), 2);
    Uploads uploads(db);
    const int64_t alice = addAccount(db, "alice@example.com");
    const int64_t bob = addAccount(db, "bob@example.com");
    const auto first = uploads.add(sized(alice, "aaaaaaaa01", 100), 250);
    QVERIFY(first);
    QCOMPARE(first->usage, 100);
    QCOMPARE(uploads.add(sized(alice, "aaaaaaaa02", 150), 250)->usage, 250);
    QVERIFY(!uploads.add(sized(alice, "aaaaaaaa03", 1), 250));
    QVERIFY(uploads.add(sized(bob, "bbbbbbbb01", 7), 250));
    QCOMPARE(uploads.usage(alice), 250);
    QCOMPARE(uploads.usage(bob), 7);
    QVERIFY(uploads.remove(alice, first->id, 1700000000));
    QCOMPARE(uploads.usage(alice), 150);
    QVERIFY(!uploads.remove(bob, first->id, 1700000000));
    QCOMPARE(uploads.add(sized(alice, "aaaaaaaa03", 100), 250)->usage, 250);
    auto session = db.session();
    auto sums =
        session.query("SELECT COUNT(*) FROM accounts WHERE used_bytes <> (SELECT "
                      "COALESCE(SUM(size), 0) FROM uploads WHERE account_id = accounts.id)");
    QVERIFY(sums.step());
    QCOMPARE(sums.integer(0), 0);
}

void TestServerDatabase::usageCountedWhenMigrated_data() {
    addEngines();
}

// A database from before the running total gets it counted from the uploads it holds.
void TestServerDatabase::usageCountedWhenMigrated() {
    QFETCH(QString, engine);
    const std::string url = freshUrl(engine).toStdString();
    int64_t alice = 0, bob = 0;
    {
        Database db(url, 1);
        alice = addAccount(db, "alice@example.com");
        bob = addAccount(db, "bob@example.com");
        auto session = db.session();
        // The rows are inserted by hand, past Uploads, so nothing adds them to a running total.
        for (const auto& [code, size] : {std::pair{"aaaaaaaa01", 30}, {"aaaaaaaa02", 12}}) {
            session
                .query("INSERT INTO uploads (account_id, code, file_name, content_type, size, "
                       "created) VALUES (?, ?, 'f', 't', ?, 0)")
                .bind(1, alice)
                .bind(2, std::string(code))
                .bind(3, int64_t(size))
                .run();
        }
        session.query("ALTER TABLE accounts DROP COLUMN used_bytes").run();
        session
            .query(engine == "postgresql" ? "UPDATE quonk_schema SET version = 2"
                                          : "PRAGMA user_version = 2")
            .run();
    }
    // Opened only after the block above has closed the first Database. The migration must count 30
    // + 12 = 42 for alice and 0 for bob, who has no uploads.
    Database db(url, 1);
    Uploads uploads(db);
    QCOMPARE(uploads.usage(alice), 42);
    QCOMPARE(uploads.usage(bob), 0);
}

void TestServerDatabase::viewsReachEveryInstance_data() {
    addEngines();
}

// Views counted side by side, several written in one go: every one is in the database, for
// another instance to read, once counted.
void TestServerDatabase::viewsReachEveryInstance() {
    QFETCH(QString, engine);
    const std::string url = freshUrl(engine).toStdString();
    Database db(url, 4);
    // A second instance with a Database of its own, so a view held only in the memory of the first
    // wouldn't show up here.
    Database otherDb(url, 1);
    Uploads uploads(db);
    Uploads other(otherDb);
    const int64_t alice = addAccount(db, "alice@example.com");
    const int64_t first = uploads.add(sized(alice, "aaaaaaaa01", 1), 100)->id;
    const int64_t second = uploads.add(sized(alice, "aaaaaaaa02", 1), 100)->id;
    std::vector<std::thread> viewers;
    // Eight threads count 25 views each. The four with an odd i go to first and the four with an
    // even i to second, which makes 100 apiece.
    for (int i = 0; i < 8; ++i)
        viewers.emplace_back([&uploads, first, second, i] {
            for (int view = 0; view < 25; ++view)
                uploads.countView(i % 2 ? first : second);
        });
    for (auto& viewer : viewers)
        viewer.join();
    // A single view after the rush must be written too, and not wait for others to join it. It
    // brings first to 101.
    uploads.countView(first);
    QList<int64_t> views;
    for (const Upload& upload : other.latest(alice, 10))
        views << upload.views;
    // The newest upload comes first, so second with 100 stands before first with 101.
    QCOMPARE(views, (QList<int64_t>{100, 101}));
}

QTEST_GUILESS_MAIN(TestServerDatabase)
#include "tst_server_database.moc"
