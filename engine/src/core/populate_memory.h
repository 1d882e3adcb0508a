// The pages of large buffers: asked for up front instead of one page fault at a time, or handed
// back to the system before the buffer is freed.
#pragma once

#include <cstddef>

namespace kivdb {

// Makes the whole pages of `bytes` at `data` present and writable in one call, so that filling
// a large buffer that was just allocated (a million rows' slots at start-up) does not take a
// page fault for every page it reaches. Only a hint: where the system cannot do it the pages
// fault in as they are first written, as they would have anyway.
void populate_for_writing(void* data, std::size_t bytes);

// Hands the whole pages of `bytes` at `data` back to the system: they read as zeros afterwards
// and cost memory again only once written. For a large buffer whose contents are no longer
// needed and that is about to be freed into a heap that would keep its pages resident.
void release_pages(void* data, std::size_t bytes);

}  // namespace kivdb
