// How the process's heap gives memory back to the system.
#pragma once

namespace qorkiv {

// Keeps freed heap memory for the next statement instead of handing it back at once: a join,
// sort or grouping allocates its rows afresh on every run, and returning the pages after each
// statement made the next one fault them in again, page by page, for most of its time. The
// number of heaps is bounded, since each keeps its own freed memory.
void keep_freed_heap_for_reuse();

// Starts the process again, once, with its allocator asking for transparent huge pages where
// the system grants them on request: a large result, sort or load otherwise faults its fresh
// memory in 4 KiB at a time, which took half the server's time for a million-row result. Keeps
// a choice already made in the environment, and carries on as it is if the restart fails.
void restart_with_huge_page_heaps(char** argv);

}  // namespace qorkiv
