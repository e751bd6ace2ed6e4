#pragma once

// Keeps every thread's allocations in glibc's one main arena. Worker threads otherwise get arenas
// of their own, which keep the 1 MiB buffers of backup chunks and video frames after they are
// freed, so a 64 MiB backup grew the resident size by 13 MiB. Call before threads start.
void useOneMemoryArena();
