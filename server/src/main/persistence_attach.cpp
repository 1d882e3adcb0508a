// Attaching the statement log and checkpoint to the engine at start-up.
#include "main/persistence_attach.h"

#include <utility>

#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"

namespace qorkiv {

// Recovers the engine through the persistence library, then applies the server's own settings to
// the attached log and returns the recovery text with the interval in force.
kivdb::Result<PersistenceReport> attach_persistence(kivdb::Engine& engine,
                                                    const ServerConfig& config) {
    auto report = kivdb::attach_persistence(engine, config.data_dir, config.accept_log_damage);
    if (!report) return kivdb::Error{report.error()};
    // A failed attach has already returned, so the persistence record is dereferenced only after
    // success.
    engine.persistence()->wal.failing_write = config.failing_log_write;
    return PersistenceReport{std::move(*report),
                             kivdb::set_checkpoint_interval(engine, config.checkpoint_interval)};
}

}  // namespace qorkiv
