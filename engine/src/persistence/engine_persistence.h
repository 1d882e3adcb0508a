// The engine's side of durability: what start-up, the console, the flusher and the statement
// log call. Each takes the Engine, so it runs under the engine lock; without an attached
// persistence every call succeeds and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "state/engine.h"

namespace kivdb {

// Opens the data directory, loads the checkpoint into the engine's store and replays the log
// through execute_sql, then keeps the persistence in the engine (replacing any earlier one)
// and installs the engine's statement log on it. Returns the recovery report, or
// "Persistence init: {}" / "Persistence load: {}"; after an error the engine has no
// persistence. Call once, before the engine is shared. Damage in the middle of the log fails
// the load unless accept_log_damage (see recover, persistence.h).
Result<std::string> attach_persistence(Engine& engine, const std::filesystem::path& data_dir,
                                       bool accept_log_damage = false);

// An engine as start-up builds this server's before it recovers: the same administrator and what
// start-up sets from the configuration (limits, wallet pass phrases, the archive chain), so that
// a data directory recovered in it (attach_persistence) applies its records alike.
std::unique_ptr<Engine> engine_for_recovery(const Engine& live);

// Sets the number of logged records between automatic checkpoints (0 means 10,000) and
// returns the value in force; nothing when the engine has no persistence.
std::optional<std::uint64_t> set_checkpoint_interval(Engine& engine, std::uint64_t records);

// Checkpoint of the current store (on demand, automatic, at COMMIT): flush, write the
// checkpoint, re-log every catalog record the checkpoint does not hold and fsync them, and only
// then publish the checkpoint and delete the old segments.
Status checkpoint_now(Engine& engine);

// The automatic checkpoint (when the log says one is due): when a checkpoint thread runs
// (background_checkpoints.h), only its image is taken here and the thread writes it; while it
// writes an earlier one, nothing is done. Without the thread, checkpoint_now.
Status automatic_checkpoint(Engine& engine);

// The LSN of the last record queued so far; 0 without persistence. A statement that moved it
// is acknowledged once the log is on disk up to it.
std::uint64_t logged_through(const Engine& engine);

// Writes and fsyncs every settled queued record (the flusher's pass, the last flush at exit).
Status flush_log(Engine& engine);

// The automatic checkpoint, taken after a successful logged statement has closed its frame
// (its record settled) when no transaction is open, no other statement is running and the
// log says one is due. A failure is only the warning "[CHECKPOINT] WARNING: auto-checkpoint
// failed: {}" on standard error; the statement keeps its result.
void checkpoint_when_due(Engine& engine);

}  // namespace kivdb
