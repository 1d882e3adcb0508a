// Read views: the last committed state, for statements that change nothing.
//
// A read view is an Engine of its own holding a copy of the committed state: the catalogs
// copied, every table's rows shared with the engine chunk by chunk (core/row_list.h), so making
// one costs the catalogs and a pointer per chunk of rows, never a copy of the rows (nor of the
// key structures, shared the same way while no transaction is open). Readers run
// on it without the engine lock, side by side, while the writer goes on; the writer's first
// write to a chunk still held by a view copies that chunk. Made while a transaction is open, a
// view is the engine with the transaction's undo log reversed and the catalogs put back as
// they stood at BEGIN, so it holds none of the open transaction's changes, its DDL included.
//
// The handle publishes one view at a time; every statement that may commit a change drops it
// (state/engine_handle.h). The next reader makes a new one under the lock shared with other
// readers, which the open transaction does not hold between its statements, unless a statement
// that may hold the lock long comes first: that one publishes the view before it runs, so a
// reader never waits for more than a point statement.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "state/engine_handle.h"

namespace kivdb {

// The engine's committed state as a view: the published one, or one made now and published.
// Null when statements must not run on a view (registered modules answer statements of their
// own); a failure when neither a view nor the lock to make one comes within the lock timeout.
Result<std::shared_ptr<Engine>> committed_read_view(EngineHandle& handle);

enum class ViewOf : std::uint8_t {
    Committed,   // every open transaction taken out
    OwnChanges,  // the running session's transaction kept, the parked ones taken out
};

// A view made from `engine` as it stands (under its lock): what committed_read_view publishes,
// or, for a statement that changes nothing inside its own transaction, what it may read.
std::shared_ptr<Engine> make_read_view(const Engine& engine, ViewOf of = ViewOf::Committed);

// Gives `to` the key structures of `from`, shared table by table (schema/key_index.h), for a
// copy of `from`'s rows: whoever changes a table's keys later copies that table's structure
// first, so a copy costs a pointer per table instead of rebuilding every key from the rows.
void share_key_structures(const Engine& from, Engine& to);

}  // namespace kivdb
