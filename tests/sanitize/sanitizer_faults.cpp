// Commits the fault named by its argument, the way quonk's own code could,
// including from a slot that Qt's event loop calls.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Volatile, so that the compiler keeps every fault below.
void* volatile kept = nullptr;
volatile int operand = INT_MAX;

[[gnu::noinline]] void leak() {
    kept = malloc(48);
    kept = nullptr;
}

// The leaked block's address may linger in a dead stack frame, where the leak
// check would still find it.
[[gnu::noinline]] void clearStack() {
    volatile char scratch[4096];
    memset(const_cast<char*>(scratch), 0, sizeof scratch);
}

[[gnu::noinline]] void overflowHeap() {
    // A size the compiler cannot see, so that AddressSanitizer, not a
    // compile-time object size, catches the write.
    const int size = operand % 7 + 15;
    char* block = static_cast<char*>(malloc(size));
    kept = block;
    block[size] = 1;
    free(block);
}

[[gnu::noinline]] void useAfterFree() {
    kept = malloc(16);
    free(kept);
    static_cast<char volatile*>(kept)[0] = 1;
}

[[gnu::noinline]] void overflowInteger() {
    const int sum = operand + 1;
    printf("%d\n", sum);
}

// A slot that QtDBus calls, as it calls quonk's for every call from the bus.
class BusObject : public QObject {
    Q_OBJECT
public slots:
    void leak() { ::leak(); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString fault = app.arguments().value(1);
    BusObject busObject;
    if (fault == u"leak-over-dbus") {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerObject(QStringLiteral("/faults"), &busObject, QDBusConnection::ExportAllSlots);
        // QtDBus delivers a call to its own connection straight to the object.
        bus.call(QDBusMessage::createMethodCall(bus.baseService(), QStringLiteral("/faults"),
                                                QString(), QStringLiteral("leak")));
        clearStack();
        return 0;
    }
    QTimer::singleShot(0, &app, [fault] {
        if (fault == u"leak")
            leak();
        else if (fault == u"heap-overflow")
            overflowHeap();
        else if (fault == u"use-after-free")
            useAfterFree();
        else if (fault == u"integer-overflow")
            overflowInteger();
        clearStack();
        QCoreApplication::quit();
    });
    return app.exec();
}

#include "sanitizer_faults.moc"
