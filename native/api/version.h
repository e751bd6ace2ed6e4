#pragma once

#include "api/export.h"

#include <cstdint>

// Version of the native library, major << 16 | minor << 8 | patch.
QUILLMOOR_EXPORT uint32_t quillmoor_mls_version();
