/*
 * Packs version 0.1.0 into one integer, 0x000100, which is 256.
 */
#include "api/version.h"

uint32_t quillmoor_mls_version() {
    return (0u << 16) | (1u << 8) | 0u;
}
