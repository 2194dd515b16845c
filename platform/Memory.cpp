/*
 * Fixes two malloc thresholds process-wide, which also stops glibc adjusting them.
 */
#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void KeepMemoryBetweenPasses()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace platform
