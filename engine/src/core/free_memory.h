// Handing freed heap memory back to the operating system after a bulk statement.
#pragma once

namespace kivdb {

// Returns the allocator's free pages to the operating system. A bulk load frees its transient
// buffers (the received data, its parsed rows, the log texts) in the middle of a heap whose top
// the stored rows now hold, so the allocator would otherwise keep those pages resident for good.
// Cheap next to the load that calls it; a no-op where the allocator offers no such call.
void return_free_memory();

}  // namespace kivdb
