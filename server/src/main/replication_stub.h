// The replication placeholder: a thread that holds the place of cluster replication until a
// cluster can be configured. It ships nothing and touches no data.
#pragma once

#include <cstddef>

namespace qorkiv {

// Starts the detached thread "raft-replication" (shown as "raft-replicatio": thread names are
// cut to 15 bytes) with the given stack. It prints "[RAFT] Replication thread started (awaiting
// cluster config)" on standard error and then sleeps until the process ends; a thread that
// cannot be started is ignored.
void start_replication_stub(std::size_t stack_bytes);

}  // namespace qorkiv
