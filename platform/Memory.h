#pragma once

namespace platform {

// Every pass reads the whole schedule afresh and frees it again a moment
// later. By default the C library hands such large blocks back to the kernel
// and faults fresh zeroed pages in at the next pass, which on a virtual
// machine costs more than the pass itself. This keeps blocks up to 32 MiB on
// the heap and lets up to 256 MiB of freed heap stay with the process: its
// resident size then stays flat at the largest pass's need instead of being
// paid for again every minute.
void KeepMemoryBetweenPasses();

} // namespace platform
