#pragma once

#include <cstdint>

namespace qm {

// The interface-shape number this build answers with.
int32_t shapeNumber();

} // namespace qm
