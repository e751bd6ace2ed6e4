/*
 * Asks the system for its count of online processors, with a fallback of one.
 */
#include "bridge_generated/platform.h"

#include <unistd.h>

namespace qm::platform {

unsigned processorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf reports failure as -1, which must not become a huge unsigned count.
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

} // namespace qm::platform
