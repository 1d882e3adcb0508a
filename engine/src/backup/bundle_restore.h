// Restoring a backup bundle into the running engine: the state a start-up from the bundle's
// data directory recovers takes the place of the engine's whole database state.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace kivdb {

class Engine;

struct RestoredCounts {
    std::uint64_t tables = 0;  // live tables of the current database
    std::uint64_t rows = 0;
};

// Checks the whole bundle first (its frame, the checkpoint's checksum, each log segment's
// header and every record's checksum, each file's name), recovers it in an engine of its own
// as start-up would, and only then exchanges the engine's tables and rows of every database
// and all of its catalog records (views, triggers, sequences and their positions, routines and
// packages, users and grants, indexes, ...) for the recovered ones, and takes a checkpoint so
// that the restored state is what a restart finds. The instance's own state stays: its
// sessions and counters, its configured limits, the signed-in user, its port.
// Fails with "RESTORE: backup bundle is damaged: ...", "RESTORE: cannot load backup bundle:
// ..." or "RESTORE DATABASE: checkpoint failed, database unchanged: ..."; on failure the
// engine is as it was. Runs under the engine lock, outside any transaction.
Result<RestoredCounts> restore_backup_bundle(Engine& engine, std::string_view bytes);

}  // namespace kivdb
