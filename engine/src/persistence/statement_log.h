// The engine's side of durability: what start-up, the write-ahead stage, COMMIT, the console
// and the flusher call. Each takes the Engine, so it runs under the engine lock; without an
// attached persistence every call succeeds and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/engine.h"
#include "lib/result.h"

namespace kivdb {

// Opens the data directory, loads the checkpoint into the engine's store and replays the log
// through execute_sql, then keeps the persistence in the engine (replacing any earlier one).
// Returns the recovery report, or "Persistence init: {}" / "Persistence load: {}"; after an
// error the engine has no persistence. Call once, before the engine is shared.
Result<std::string> attach_persistence(Engine& engine, const std::filesystem::path& data_dir);

// Sets the number of logged records between automatic checkpoints (0 means 10,000) and
// returns the value in force; nothing when the engine has no persistence.
std::optional<std::uint64_t> set_checkpoint_interval(Engine& engine, std::uint64_t records);

// Write-ahead: queue a modifying statement's text before it runs, outside a transaction. On
// error the statement must not run: answer "WAL write failed: {} — mutation aborted for data
// safety". Texts over 1,000,000 bytes are refused.
Status log_statement(Engine& engine, std::string_view sql);

// COMMIT: queue every text of the transaction as one unit, all or none. On error answer
// "WAL write failed: {} — operation aborted" and keep the transaction open.
Status log_transaction(Engine& engine, std::span<const std::string> texts);

// After a logged statement or a COMMIT succeeded: checkpoints when the records since the last
// checkpoint reached the interval. A failure is only a warning on standard error
// ("[CHECKPOINT] WARNING: auto-checkpoint failed: {}" or "... post-COMMIT checkpoint ...").
enum class CheckpointTrigger : std::uint8_t { Statement, Commit };
void checkpoint_if_due(Engine& engine, CheckpointTrigger trigger);

// On demand (console, key rotation, backup): flush, checkpoint the current store, re-log every
// catalog record the checkpoint does not hold, and fsync them, before old segments go.
Status checkpoint_now(Engine& engine);

// Writes and fsyncs every queued record (the flusher's pass and the last flush at shutdown).
Status flush_log(Engine& engine);

}  // namespace kivdb
