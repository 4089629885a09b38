/*
 * Feeds reply strings directly to the parsers, with no network, and compares the results with
 * values written by hand. The two helpers, split and parseInteger, are tested first, since they're
 * strict and don't trim; the rows for the reply types then show where whitespace is dropped and
 * defaults step in. The parsers differ on text they can't read: account replies throw, a history
 * comes back empty, an upload gets a status of its own, and a build number is simply absent.
 */
#include "QuonkKit/AuthResult.h"
#include "QuonkKit/HistoryItem.h"
#include "QuonkKit/LoginReply.h"
#include "QuonkKit/QuonkError.h"
#include "QuonkKit/ResponseText.h"
#include "QuonkKit/UpdateCheck.h"
#include "QuonkKit/UploadResult.h"

#include <QTest>

using Opt = std::optional<qint64>;
// Qt Test keeps row values through the meta-type system, so these types are declared to it at
// namespace scope, ahead of the slots that use them as columns.
Q_DECLARE_METATYPE(Opt)
Q_DECLARE_METATYPE(std::optional<AuthResult>)
Q_DECLARE_METATYPE(LoginReply::Kind)
Q_DECLARE_METATYPE(UploadResult)

class ReplyParsersTest : public QObject {
    Q_OBJECT
private slots:
    // The number of pieces is one more than the number of separators. Empty text therefore gives
    // one empty piece, not an empty list, and a first piece can be relied on.
    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("empty middle") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing separator") << "a," << QStringList{"a", ""};
        // Spaces survive, so trimming is up to the caller.
        QTest::newRow("untrimmed") << " a , b " << QStringList{" a ", " b "};
    }
    void split() {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(ResponseText::split(text, u','), pieces);
    }

    // The whole text must be one optional sign followed by ASCII digits, within the signed 64-bit
    // range.
    void parseInteger_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Opt>("value");
        QTest::newRow("plain") << "42" << Opt(42);
        QTest::newRow("plus") << "+7" << Opt(7);
        QTest::newRow("minus") << "-10" << Opt(-10);
        QTest::newRow("max") << "9223372036854775807" << Opt(std::numeric_limits<qint64>::max());
        QTest::newRow("min") << "-9223372036854775808" << Opt(std::numeric_limits<qint64>::min());
        // One past the maximum gives no value; it must not wrap round or stick at the limit.
        QTest::newRow("overflow") << "9223372036854775808" << Opt();
        QTest::newRow("underflow") << "-9223372036854775809" << Opt();
        QTest::newRow("empty") << "" << Opt();
        QTest::newRow("sign only") << "-" << Opt();
        QTest::newRow("two signs") << "+-1" << Opt();
        QTest::newRow("space") << " 1" << Opt();
        QTest::newRow("decimal") << "1.0" << Opt();
        // U+0661 counts as a digit in Unicode, so a check based on Unicode's digit class would
        // wrongly let it in.
        QTest::newRow("arabic digit") << QString::fromUtf8("\u0661") << Opt();
    }
    void parseInteger() {
        QFETCH(QString, text);
        QFETCH(Opt, value);
        QCOMPARE(ResponseText::parseInteger(text), value);
    }

    void auth_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<AuthResult>>("account");
        QTest::addColumn<LoginReply::Kind>("login");
        using K = LoginReply::Kind;
        // A type and a key are enough; the expiry falls back to "Never" and the usage to 0.
        QTest::newRow("type and key")
            << "0,KEY" << std::optional(AuthResult{0, "KEY", "Never", 0}) << K::LoggedIn;
        QTest::newRow("all fields")
            << "1,KEY,2030-01-01,1048576"
            << std::optional(AuthResult{1, "KEY", "2030-01-01", 1048576}) << K::LoggedIn;
        // A field that is there but empty or unreadable gets the same default as a missing one,
        // and the login still counts.
        QTest::newRow("empty expiry, bad usage")
            << "1,KEY,,x" << std::optional(AuthResult{1, "KEY", "Never", 0}) << K::LoggedIn;
        QTest::newRow("padded with line break")
            << " 2,KEY,Never,0 \n"
            << std::optional(AuthResult{2, "KEY", "Never", 0}) << K::LoggedIn;
        QTest::newRow("extra pieces ignored")
            << "3,KEY,E,5,more" << std::optional(AuthResult{3, "KEY", "E", 5}) << K::LoggedIn;
        QTest::newRow("refused") << "-1" << std::optional<AuthResult>() << K::WrongPassword;
        // A number on its own or with an empty key is no account, even when the type is a valid 0.
        // It reads as a refusal, not as a malformed reply.
        QTest::newRow("one piece") << "0" << std::optional<AuthResult>() << K::WrongPassword;
        QTest::newRow("empty key") << "0," << std::optional<AuthResult>() << K::WrongPassword;
        // The special codes are compared after trimming.
        QTest::newRow("code needed") << "  -7 \n" << std::optional<AuthResult>() << K::CodeNeeded;
        QTest::newRow("wrong code") << "-8" << std::optional<AuthResult>() << K::WrongCode;
        QTest::newRow("too many") << "-9" << std::optional<AuthResult>() << K::TooManyCodes;
        QTest::newRow("setup") << "-10" << std::optional<AuthResult>() << K::SetupNeeded;
        // The code has to be the whole reply. With another piece behind it, -7 is just an ordinary
        // refusal.
        QTest::newRow("code needed with more")
            << "-7,x" << std::optional<AuthResult>() << K::WrongPassword;
    }
    void auth() {
        QFETCH(QString, reply);
        QFETCH(std::optional<AuthResult>, account);
        QFETCH(LoginReply::Kind, login);
        // Both parsers get the same text. AuthResult only says whether there's an account,
        // LoginReply adds the reason, and they must agree on the account itself.
        QCOMPARE(AuthResult::parse(reply), account);
        const LoginReply parsed = LoginReply::parse(reply);
        QCOMPARE(parsed.kind, login);
        QCOMPARE(parsed.account, account);
    }

    // The first piece of these replies isn't an integer, so they didn't come from the login
    // protocol. That throws, whereas a readable number such as -1 is a refusal.
    void authFailure_data() {
        QTest::addColumn<QString>("reply");
        QTest::newRow("word") << "nope";
        QTest::newRow("empty") << "";
        QTest::newRow("html page") << "<html>\n<body>502</body></html>\n";
    }
    void authFailure() {
        QFETCH(QString, reply);
        // The two lambdas have different types; wrapping them in std::function gives the braced
        // list a single element type to loop over.
        for (const auto& parse : {std::function([](const QString& r) { AuthResult::parse(r); }),
                                  std::function([](const QString& r) { LoginReply::parse(r); })}) {
            try {
                parse(reply);
                QFAIL("no failure");
            } catch (const QuonkError& error) {
                QCOMPARE(error.kind(), QuonkError::Kind::UnexpectedResponse);
                // The error holds the reply untouched, with its line breaks, as the HTML row
                // shows.
                QCOMPARE(error.text(), reply);
            }
        }
    }

    void historyStatus_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("count");
        // Items count only under status 0. The line below the status is valid here and must still
        // be ignored.
        QTest::newRow("refused with items") << "-1\n5,t,u,f,3" << 0;
        QTest::newRow("no items") << "0" << 0;
        // Unlike the account parsers, the history parser doesn't throw on an unreadable status.
        QTest::newRow("word") << "error\n5,t,u,f,3" << 0;
        QTest::newRow("empty") << "" << 0;
        // The status line is trimmed before it's compared, so a tab and a carriage return do no
        // harm.
        QTest::newRow("padded status") << " 0\t\r\n5,t,u,f,3\n" << 1;
        QTest::newRow("blank lines skipped") << "0\n\n5,t,u,f,3\n\n6,t,u,g,1\n" << 2;
    }
    void historyStatus() {
        QFETCH(QString, reply);
        QFETCH(int, count);
        QCOMPARE(HistoryItem::parseList(reply).size(), count);
    }

    // One line is id, time, link, file name, views and an optional size. A comma in the name isn't
    // escaped, so the parser has to work inwards from both ends.
    void historyLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qint64>("views");
        QTest::addColumn<Opt>("size");
        // Eight pieces: the first three are id, time and link, the last two are 7 views and size
        // 1234, and the three in between are joined again as "a,b,c".
        QTest::newRow("commas in name")
            << "5,2024-01-01 10:00:00,u,a,b,c,7,1234" << true << "a,b,c" << qint64(7) << Opt(1234);
        // With five pieces there's no size, and the last one is the views. An unreadable count
        // becomes 0 and the item is kept.
        QTest::newRow("five pieces, bad views") << "5,t,u,f,x" << true << "f" << qint64(0) << Opt();
        QTest::newRow("bad size") << "5,t,u,f,3,big" << true << "f" << qint64(3) << Opt();
        // Too few pieces or an unreadable id drops the line, because the item couldn't be
        // identified or filled in.
        QTest::newRow("four pieces") << "5,t,u,f" << false << "" << qint64(0) << Opt();
        QTest::newRow("bad id") << "x,t,u,f,3" << false << "" << qint64(0) << Opt();
        // The carriage return must go before the size is parsed, as parseInteger would reject
        // "99\r".
        QTest::newRow("carriage return") << "5,t,u,f,3,99\r" << true << "f" << qint64(3) << Opt(99);
        QTest::newRow("spaces kept") << "5,t,u, f ,3" << true << " f " << qint64(3) << Opt();
    }
    void historyLine() {
        QFETCH(QString, line);
        QFETCH(bool, kept);
        QFETCH(QString, fileName);
        QFETCH(qint64, views);
        QFETCH(Opt, size);
        // The status 0 in front is needed; without it the parser would return nothing, whatever
        // the line holds.
        const auto items = HistoryItem::parseList("0\n" + line + "\n");
        QCOMPARE(items.size(), kept ? 1 : 0);
        // When the line is dropped there's no items[0] to look at. Rows that are kept all use id 5
        // and link "u".
        if (kept) {
            QCOMPARE(items[0].id, 5);
            QCOMPARE(items[0].url, QString("u"));
            QCOMPARE(items[0].fileName, fileName);
            QCOMPARE(items[0].views, views);
            QCOMPARE(items[0].size, size);
        }
    }

    // The ids go down, 9 and then 3, so sorting by id would be noticed: the server's order is
    // kept.
    void historyKeepsOrder() {
        const auto items = HistoryItem::parseList("0\n9,t9,u9,n9,1,10\n3,t3,u3,n3,2,20\n");
        QCOMPARE(items,
                 (QList<HistoryItem>{{9, "t9", "u9", "n9", 1, 10}, {3, "t3", "u3", "n3", 2, 20}}));
    }

    void upload_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<UploadResult>("result");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("success") << "0,u,42,1000" << UploadResult{0, "u", 42, 1000} << true;
        // Status 0 isn't enough for success: without a link there's nothing to hand to the user.
        QTest::newRow("empty link") << "0," << UploadResult{0, "", {}, {}} << false;
        QTest::newRow("refused") << "-3" << UploadResult{-3, {}, {}, {}} << false;
        // A status that can't be read, or an empty reply, becomes -2, so callers get a failed
        // result instead of an exception.
        QTest::newRow("word") << "ok" << UploadResult{-2, {}, {}, {}} << false;
        QTest::newRow("empty") << "" << UploadResult{-2, {}, {}, {}} << false;
        // The fields are read independently: the bad id stays unset, yet the usage 77 after it is
        // kept, even though the upload was refused.
        QTest::newRow("bad id, usage on refusal") << " -4,,x,77\n"
                                                  << UploadResult{-4, "", {}, 77} << false;
    }
    void upload() {
        QFETCH(QString, reply);
        QFETCH(UploadResult, result);
        QFETCH(bool, succeeded);
        const UploadResult parsed = UploadResult::parse(reply);
        QCOMPARE(parsed, result);
        QCOMPARE(parsed.succeeded(), succeeded);
    }

    void build_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Opt>("build");
        QTest::newRow("padded") << "  123\n" << Opt(123);
        // Zero and negative numbers are well-formed integers but not builds, so the check goes
        // beyond parseInteger.
        QTest::newRow("zero") << "0" << Opt();
        QTest::newRow("negative") << "-5" << Opt();
        QTest::newRow("suffix") << "12a" << Opt();
        QTest::newRow("empty") << "" << Opt();
    }
    void build() {
        QFETCH(QString, text);
        QFETCH(Opt, build);
        QCOMPARE(UpdateCheck::parseBuild(text), build);
    }

    void errorDescriptions_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bad url") << QuonkError::invalidServerURL("http://a b").description()
                                 << "http://a b isn't a valid server address.";
        QTest::newRow("status") << QuonkError::httpStatus(500).description()
                                << "The server replied with HTTP status 500.";
        QTest::newRow("short reply") << QuonkError::unexpectedResponse("0123456789").description()
                                     << "Unexpected response from server: 0123456789";
        // 500 characters are cut to the first 200, so a whole error page can't flood the message.
        QTest::newRow("long reply")
            << QuonkError::unexpectedResponse(QString(500, u'x')).description()
            << "Unexpected response from server: " + QString(200, u'x');
        // A flag is one user-perceived character made of two code points (four UTF-16 units).
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
        // The limit counts user-perceived characters. 200 flags make 800 UTF-16 units, and cutting
        // by units would stop after 50 flags.
        QTest::newRow("graphemes")
            << QuonkError::unexpectedResponse(flag.repeated(201)).description()
            << "Unexpected response from server: " + flag.repeated(200);
    }
    void errorDescriptions() {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }
};

QTEST_GUILESS_MAIN(ReplyParsersTest)
#include "tst_ReplyParsers.moc"
