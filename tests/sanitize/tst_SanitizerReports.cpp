// The instrumented suite's settings still fail a program for a fault in
// quonk's own code, and pass one without.
#include <QProcess>
#include <QTest>

// Runs the sanitizer_faults program once per table row, with the fault's name as its argument, and
// judges it by its error output and exit. A row with a report text must fail with that text; the
// row without one must end normally with 0.
class tst_SanitizerReports : public QObject {
    Q_OBJECT
private slots:
    void faultFailsTheProgram_data();
    void faultFailsTheProgram();
};

void tst_SanitizerReports::faultFailsTheProgram_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("report");
    // The program has no branch for this name and commits no fault, so the row shows that the
    // settings raise no failure by themselves.
    QTest::newRow("none") << "none" << QString();
    QTest::newRow("leak") << "leak"
                          << "ERROR: LeakSanitizer: detected memory leaks";
    QTest::newRow("leak in a D-Bus call") << "leak-over-dbus"
                                          << "ERROR: LeakSanitizer: detected memory leaks";
    QTest::newRow("heap overflow") << "heap-overflow"
                                   << "ERROR: AddressSanitizer: heap-buffer-overflow";
    QTest::newRow("use after free") << "use-after-free"
                                    << "ERROR: AddressSanitizer: heap-use-after-free";
    QTest::newRow("integer overflow") << "integer-overflow"
                                      << "runtime error: signed integer overflow";
}

void tst_SanitizerReports::faultFailsTheProgram() {
    QFETCH(QString, fault);
    QFETCH(QString, report);
    QProcess program;
    program.start(QStringLiteral(QUONK_BINARY_DIR "/tests/sanitize/sanitizer_faults"), {fault});
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    if (report.isEmpty()) {
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 qPrintable(errors));
        return;
    }
    QVERIFY2(errors.contains(report), qPrintable(errors));
    // Reported at the fault's own line, in this tree's source.
    QVERIFY2(errors.contains("sanitizer_faults.cpp:"), qPrintable(errors));
    // Either way of failing counts, a crash or an exit code other than 0, because a sanitizer's
    // options decide whether it aborts or exits after a report.
    QVERIFY(program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0);
}

QTEST_GUILESS_MAIN(tst_SanitizerReports)
#include "tst_SanitizerReports.moc"
