// Attaching the statement log and checkpoint to the engine at start-up.
#pragma once

#include <optional>
#include <string>

#include "config/server_config.h"
#include "core/result.h"
#include "state/engine.h"

namespace qorkiv {

struct PersistenceReport {
    std::string recovery;  // printed after "[PERSIST] "
    // The log's checkpoint interval now in force; nothing when the engine has no persistence.
    std::optional<std::uint64_t> checkpoint_interval;
};

// Opens the statement log and checkpoint under the data directory and recovers the engine from
// them. An error leaves the engine without persistence; start-up then stops.
kivdb::Result<PersistenceReport> attach_persistence(kivdb::Engine& engine,
                                                    const ServerConfig& config);

}  // namespace qorkiv
