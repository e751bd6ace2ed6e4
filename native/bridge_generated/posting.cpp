/*
 * Carries finished replies to the runtime through one atomically stored post function, which
 * several threads may use at once. A reply's block has one owner at a time: the receiver after a
 * true result, otherwise postReply, which frees it.
 */
#include "bridge_generated/posting.h"

#include "bridge_generated/codec.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace qm {

namespace {

std::atomic<QmPostFn> postFunction{nullptr};
std::atomic<int32_t> shutdownHooks{0};

// Returning true makes postReply treat the released message as taken, so it is not freed twice.
bool discardReply(int64_t, QmExternalBytes* message) {
    message->release(nullptr, message->peer);
    return true;
}

void runShutdownHook() {
    // fetch_sub returns the earlier value, so 1 identifies the last outstanding hook.
    if (shutdownHooks.fetch_sub(1) == 1)
        postFunction.store(&discardReply);
}

void warn(int64_t port) {
    const std::string line =
        "quillmoor_mls: warning: reply to port " + std::to_string(port) + " was not taken\n";
    // One write: the line stays whole when several threads warn at once.
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
}

} // namespace

void storePostFunction(QmPostFn post) {
    postFunction.store(post);
}

QmShutdownHook createShutdownHook() {
    shutdownHooks.fetch_add(1);
    return &runShutdownHook;
}

void postReply(int64_t port, Writer& reply) {
    const Writer::Released r = reply.release();
    QmExternalBytes message{r.data, r.length, r.peer, &free_zero_copy_buffer_u8};
    const QmPostFn post = postFunction.load();
    if (post != nullptr && post(port, &message))
        return;
    freeReplyBlock(r.peer);
    warn(port);
}

} // namespace qm
