// How the process's heap gives memory back to the system.
#pragma once

namespace qorkiv {

// Keeps freed heap memory for the next statement instead of handing it back at once: a join,
// sort or grouping allocates its rows afresh on every run, and returning the pages after each
// statement made the next one fault them in again, page by page, for most of its time. The
// number of heaps is bounded, since each keeps its own freed memory.
void keep_freed_heap_for_reuse();

}  // namespace qorkiv
