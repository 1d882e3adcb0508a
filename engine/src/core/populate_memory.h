// Asking for a large fresh buffer's pages up front instead of one page fault at a time.
#pragma once

#include <cstddef>

namespace kivdb {

// Makes the whole pages of `bytes` at `data` present and writable in one call, so that filling
// a large buffer that was just allocated (a million rows' slots at start-up) does not take a
// page fault for every page it reaches. Only a hint: where the system cannot do it the pages
// fault in as they are first written, as they would have anyway.
void populate_for_writing(void* data, std::size_t bytes);

}  // namespace kivdb
