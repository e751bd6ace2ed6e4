#pragma once

#include "bridge_generated/quillmoor_mls_abi.h"

#include <cstdint>

namespace qm {

class Writer;

// The runtime's post function, replaced by a discarding one after the last shutdown hook ran.
void storePostFunction(QmPostFn post);
QmShutdownHook createShutdownHook();

// Hands one finished reply to the runtime. When the runtime does not take it, the reply is freed
// here and one warning line goes to standard output.
void postReply(int64_t port, Writer& reply);

} // namespace qm
