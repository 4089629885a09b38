#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <utility>

// Work that nobody awaits. Each task has an owner and a reporter: an exception
// it ends with becomes a log line naming the owner and what it was doing, and
// a result reaches the owner only while the owner still exists.
namespace Detached {

// "<owner>: <what> ended with an error: <reason>" at the critical level.
void report(const QByteArray& owner, const char* what, std::exception_ptr error);

QByteArray ownerName(const QObject* owner);

template <typename T> QCoro::Task<> run(QByteArray owner, const char* what, QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        report(owner, what, std::current_exception());
    }
}

template <typename T, typename Then>
QCoro::Task<> runThen(QPointer<QObject> owner, QByteArray name, const char* what,
                      QCoro::Task<T> task, Then then) {
    try {
        T result = co_await std::move(task);
        if (owner)
            then(std::move(result));
    } catch (...) {
        report(name, what, std::current_exception());
    }
}

} // namespace Detached

// Runs `task` to its end for `owner` and returns at once. The task itself
// re-checks, after each await, whatever may have changed meanwhile.
template <typename T> void detach(QObject* owner, const char* what, QCoro::Task<T> task) {
    Detached::run(Detached::ownerName(owner), what, std::move(task));
}

// The same for work that ends in a result: `then` gets it on the owner's
// thread, unless the owner was destroyed meanwhile.
template <typename T, typename Then>
void detach(QObject* owner, const char* what, QCoro::Task<T> task, Then then) {
    Detached::runThen(QPointer<QObject>(owner), Detached::ownerName(owner), what, std::move(task),
                      std::move(then));
}
