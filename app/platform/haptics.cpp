/*
 * Passes each light impact to one process-wide, replaceable function, or does nothing while that
 * is empty.
 */
#include "platform/haptics.h"

namespace {
std::function<void()>& sink() {
    static std::function<void()> s;
    return s;
}
} // namespace

void Haptics::lightImpact() {
    if (sink())
        sink()();
}

void Haptics::useSink(std::function<void()> s) {
    sink() = std::move(s);
}
