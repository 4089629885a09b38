/*
 * Runs short tasks through detach() and watches the log and the callback for what comes out.
 * later() succeeds or throws after 10 ms, so each outcome arrives once the test has gone on and
 * may have deleted the owner.
 */
#include "LogCapture.h"
#include "quonk/core/Detached.h"

#include <QCoroTimer>
#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> later(int value, bool fail) {
    co_await QCoro::sleepFor(10ms);
    if (fail)
        throw std::runtime_error("the disk is full");
    co_return value;
}

} // namespace

// Work that nobody awaits: its failure is a log line, its result reaches only
// a living owner.
class tst_Detached : public QObject {
    Q_OBJECT
private slots:
    void failureIsLogged();
    void resultOnlyToALivingOwner_data();
    void resultOnlyToALivingOwner();
};

void tst_Detached::failureIsLogged() {
    LogCapture log;
    detach(this, "Saving the picture", later(1, true));
    QTRY_COMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.at(0).type, QtCriticalMsg);
    QCOMPARE(
        log.lines.at(0).text,
        QStringLiteral("tst_Detached: Saving the picture ended with an error: the disk is full"));
}

// A missing owner drops the result silently, but a failure is logged even then.
void tst_Detached::resultOnlyToALivingOwner_data() {
    QTest::addColumn<bool>("ownerLives");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QList<int>>("delivered");
    QTest::addColumn<int>("logLines");
    QTest::newRow("owner lives") << true << false << QList<int>{7} << 0;
    QTest::newRow("owner gone") << false << false << QList<int>{} << 0;
    QTest::newRow("owner gone, task fails") << false << true << QList<int>{} << 1;
}

void tst_Detached::resultOnlyToALivingOwner() {
    QFETCH(bool, ownerLives);
    QFETCH(bool, fail);
    QFETCH(QList<int>, delivered);
    QFETCH(int, logLines);
    LogCapture log;
    auto* owner = new QObject;
    QList<int> results;
    bool finished = false;
    detach(owner, "Counting", later(7, fail), [&](int value) { results << value; });
    // Ends after 50 ms, well past the 10 ms of later(), so an empty result list means nothing was
    // delivered. The flag goes in as a parameter because captures would die with the temporary
    // lambda, while parameters are kept in the coroutine frame.
    detach(this, "Waiting", [](bool* done) -> QCoro::Task<> {
        co_await QCoro::sleepFor(50ms);
        *done = true;
    }(&finished));
    // Deleted while the task still sleeps.
    if (!ownerLives)
        delete owner;
    QTRY_VERIFY(finished);
    QCOMPARE(results, delivered);
    QCOMPARE(log.lines.size(), logLines);
    if (ownerLives)
        delete owner;
}

QTEST_MAIN(tst_Detached)
#include "tst_Detached.moc"
