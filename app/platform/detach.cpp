#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QObject>
#include <QPointer>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

// A detached task belongs to the process until it ends. The tasks under way are linked from here,
// so a task still waiting when the process exits is held, not lost: leak checks then report only
// memory that nothing holds.
struct Underway {
    Underway* prev = nullptr;
    Underway* next = nullptr;
    Underway();
    ~Underway();
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;
};

// Both constant-initialised and never destroyed, so tasks ending during exit still find them.
constinit std::mutex underwayLock;
constinit Underway* underwayFirst = nullptr;
constinit std::size_t underwayCount = 0;

Underway::Underway() {
    const std::lock_guard lock(underwayLock);
    next = underwayFirst;
    if (next)
        next->prev = this;
    underwayFirst = this;
    ++underwayCount;
}

Underway::~Underway() {
    const std::lock_guard lock(underwayLock);
    if (prev)
        prev->next = next;
    else
        underwayFirst = next;
    if (next)
        next->prev = prev;
    --underwayCount;
}

void printDefault(const DetachFailure& f) {
    qDebug().noquote() << QStringLiteral("%1 failed (%2)").arg(f.what, f.type);
}

QCoro::Task<void> guard(QPointer<QObject> context, bool hadContext, QCoro::Task<void> task,
                        QString what, DetachErrorHandler onError) {
    const Underway underway;
    try {
        co_await task;
    } catch (...) {
        const DetachFailure failure{what, currentExceptionTypeName(), std::current_exception()};
        const bool contextGone = hadContext && context.isNull();
        try {
            if (onError && !contextGone)
                onError(failure);
            else
                printDefault(failure);
        } catch (...) {
            // A handler that throws must not take the event loop down either.
            printDefault(failure);
        }
    }
}

} // namespace

QString currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    // Only class types have a useful name; an int or a pointer thrown says nothing.
    if (!type || !dynamic_cast<const abi::__class_type_info*>(type))
        return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type->name());
}

std::size_t detachedUnderway() {
    const std::lock_guard lock(underwayLock);
    return underwayCount;
}

void detach(QObject* context, QCoro::Task<void> task, QString what, DetachErrorHandler onError) {
    // The guard's own task is dropped here; QCoro frees its frame when it finishes.
    guard(QPointer<QObject>(context), context != nullptr, std::move(task), std::move(what),
          std::move(onError));
}
