// Starting the checkpoint thread and attaching it to the engine.
#include "main/checkpoint_thread.h"

#include <string>

#include "main/log.h"
#include "main/named_thread.h"
#include "persistence/background_checkpoints.h"
#include "state/engine.h"

namespace qorkiv {

// Starts the thread that writes checkpoints, attaches it to the engine and logs the rule it
// follows. The database lock is held from the lookup of the persistence to the hand-over, so no
// other holder of the lock sees the steps half done. An engine without persistence gets no thread,
// which counts as success.
std::string checkpoint_rule(const ServerConfig& config) {
    // An interval of 0 is worded as 10000 records.
    const std::string records =
        std::to_string(config.checkpoint_interval == 0 ? 10000 : config.checkpoint_interval) +
        " WAL records";
    if (config.checkpoint_wal_bytes == 0) return "Checkpoint after " + records;
    const std::string bytes = std::to_string(config.checkpoint_wal_bytes) + " WAL bytes";
    if (config.checkpoint_interval_set) {
        return "Checkpoint after " + bytes + " or " + records + ", whichever comes first";
    }
    return "Checkpoint after " + bytes + " (set performance.checkpoint_interval to count records "
           "too)";
}

bool start_checkpoint_thread(const std::shared_ptr<kivdb::EngineHandle>& handle,
                             const ServerConfig& config) {
    auto guard = handle->lock_database();
    if (!guard) {
        log_err("[SERVER] Fatal: checkpoint thread: " + guard.error());
        return false;
    }
    kivdb::Persistence* persistence = guard->engine().persistence();
    if (persistence == nullptr) return true;
    auto checkpoints = std::make_shared<kivdb::BackgroundCheckpoints>(*persistence);
    // The lambda shares ownership of the handle and the checkpoint object, so both last as long as
    // the thread uses them.
    auto started = spawn_named_thread("checkpoint", 0,
                                      [handle, checkpoints] { checkpoints->run(*handle, {}); });
    if (!started) {
        log_err("[SERVER] Fatal: spawn checkpoint thread: " + started.error());
        return false;
    }
    // Comes after the start check, so the engine is not handed checkpoints that no thread will
    // write.
    kivdb::hand_checkpoints_to(guard->engine(), checkpoints, config.checkpoint_wal_bytes,
                               config.checkpoint_interval_set);
    log_out("[PERSIST] " + checkpoint_rule(config) + ", written by the checkpoint thread");
    return true;
}

}  // namespace qorkiv
