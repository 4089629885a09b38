#pragma once

#include <QCoroTask>

class QProcess;

namespace ChildProcess {

// Starts the prepared process and waits for it to end without blocking the
// event loop: its exit status, 255 for a crash, or -1 when it did not start
// (the process's errorString() says why).
QCoro::Task<int> run(QProcess* process);

} // namespace ChildProcess
