#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <cstddef>
#include <exception>
#include <functional>

class QObject;

// What a detached task's error handler learns: never the exception's text, which may hold a
// token or a body, unless the handler digs it out of `error` on purpose.
struct DetachFailure {
    QString what;
    QString type; // demangled class name, "unknown" for non-class throws
    std::exception_ptr error;
};

using DetachErrorHandler = std::function<void(const DetachFailure&)>;

// Starts task fire-and-forget and catches everything it throws, including throws of types not
// derived from std::exception, so nothing reaches the event loop. The default handler prints one
// debug line "<what> failed (<type>)". When context is destroyed before the task ends, the task
// still runs to its end, but onError (which may touch context) is not called: the default line
// is printed instead.
void detach(QObject* context, QCoro::Task<void> task, QString what,
            DetachErrorHandler onError = {});

// How many detached tasks have not ended yet.
std::size_t detachedUnderway();

// The demangled type of the exception being handled: for use inside a catch block.
QString currentExceptionTypeName();
