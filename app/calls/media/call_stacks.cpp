/*
 * Keeps one process-wide stack factory behind a mutex.
 */
#include "calls/media/call_stacks.h"

#include "calls/media/webrtc_stack.h"

#include <mutex>

namespace {

std::mutex gFactoryMutex;
CallStackFactory gFactory;

} // namespace

void setCallStackFactory(CallStackFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::shared_ptr<webrtc::Stack> makeCallStack() {
    // Copied under the lock but called outside it, so a factory may itself call
    // setCallStackFactory without deadlock.
    CallStackFactory factory;
    {
        std::lock_guard lock(gFactoryMutex);
        factory = gFactory;
    }
    return factory ? factory() : nullptr;
}
