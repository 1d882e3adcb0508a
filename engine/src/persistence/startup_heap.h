// The heap's thresholds, fixed when start-up begins. Replay parses records on threads of its own
// and frees what they made on the applying thread; with the allocator's adaptive thresholds
// (raised for good by the first large block freed, which a table growing during replay frees
// early) those threads' heaps keep their freed tops: a few megabytes that vary from run to run
// and stay with the restarted server. Fixed at the allocator's own starting values, a freed top
// is given back at once and large blocks keep coming from and going back to the system, as the
// adaptive policy serves a buffer that keeps growing.
#pragma once

namespace kivdb {

void fix_heap_thresholds();

}  // namespace kivdb
