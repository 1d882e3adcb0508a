// The "checkpoint" thread: automatic checkpoints written without the engine lock.
#pragma once

#include <memory>

#include "config/server_config.h"
#include "state/engine_handle.h"

namespace qorkiv {

// Starts the thread and sends the engine's automatic checkpoints to it, due after
// performance.checkpoint_wal_bytes of log (the record interval when that is 0). Nothing is
// started for an engine without persistence. False (reported) when the thread cannot start.
bool start_checkpoint_thread(const std::shared_ptr<kivdb::EngineHandle>& handle,
                             const ServerConfig& config);

}  // namespace qorkiv
