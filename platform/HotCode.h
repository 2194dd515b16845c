#pragma once

namespace platform {

// The code that runs every minute (the functions marked hot) lies in one
// block of its own: platform/HotCode.ld has the link gather it. After a
// minute asleep none of it is in the caches, and fetched as a pass meets
// it, line by line and page by page, every line is a wait of its own. One
// sweep of loads at the start of a pass brings the whole block back with
// the waits overlapped. In a program linked without the block this
// does nothing.
void FetchHotCode();

// The same, with prefetches, for the stack below the caller, which a pass's
// calls write and read: after a minute asleep its lines are out of the
// caches too, and a store to a line that is not there waits for it like a
// load.
void FetchPassStack();

} // namespace platform
