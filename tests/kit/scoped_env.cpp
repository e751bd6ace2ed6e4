/*
 * Saves an environment variable when constructed, changes it through apply and puts it back
 * through apply on destruction.
 */
#include "kit/scoped_env.h"

#include <QtGlobal>
#include <ctime>

// previous_ stays nullopt for a variable that was not set, so the destructor unsets it; an empty
// value is saved and comes back empty.
kit::ScopedEnv::ScopedEnv(const char* name)
    : name_(name) {
    if (qEnvironmentVariableIsSet(name))
        previous_ = qgetenv(name);
}

kit::ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : ScopedEnv(name) {
    apply(value);
}

kit::ScopedEnv::ScopedEnv(const char* name, const char* value)
    : ScopedEnv(name, QByteArray(value)) {}

kit::ScopedEnv::ScopedEnv(const char* name, Unset)
    : ScopedEnv(name) {
    apply(std::nullopt);
}

kit::ScopedEnv::~ScopedEnv() {
    apply(previous_);
}

void kit::ScopedEnv::apply(const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name_.constData(), *value);
    else
        qunsetenv(name_.constData());
    if (name_ == "TZ")
        tzset();
}
