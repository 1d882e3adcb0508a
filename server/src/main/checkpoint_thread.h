// The "checkpoint" thread: automatic checkpoints written without the engine lock.
#pragma once

#include <memory>
#include <string>

#include "config/server_config.h"
#include "state/engine_handle.h"

namespace qorkiv {

// Which threshold starts an automatic checkpoint, as the start-up line says it:
// "Checkpoint after {} WAL bytes", "... or {} WAL records, whichever comes first" when the
// record interval is configured too, or "Checkpoint after {} WAL records" when bytes are off.
std::string checkpoint_rule(const ServerConfig& config);

// Starts the thread and sends the engine's automatic checkpoints to it, due after
// performance.checkpoint_wal_bytes of log (the record interval when that is 0). Nothing is
// started for an engine without persistence. False (reported) when the thread cannot start.
bool start_checkpoint_thread(const std::shared_ptr<kivdb::EngineHandle>& handle,
                             const ServerConfig& config);

}  // namespace qorkiv
