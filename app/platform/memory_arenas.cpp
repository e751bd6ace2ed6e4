/*
 * Limits glibc's malloc to one arena; elsewhere the call does nothing.
 */
#include "platform/memory_arenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void useOneMemoryArena() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}
