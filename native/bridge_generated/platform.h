#pragma once

namespace qm::platform {

// Processors the operating system reports now; at least 1.
unsigned processorCount();

} // namespace qm::platform
