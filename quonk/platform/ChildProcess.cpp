#include "quonk/platform/ChildProcess.h"

#include <QCoroSignal>
#include <QProcess>

namespace ChildProcess {

QCoro::Task<int> run(QProcess* process) {
    process->start();
    // A failed start ends the Starting state without a started() signal.
    if (process->state() == QProcess::Starting)
        co_await qCoro(process, &QProcess::stateChanged);
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)
        co_return -1;
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process, &QProcess::finished);
    co_return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : 255;
}

} // namespace ChildProcess
