// Replay's own path for the records that make up a bulk load in the log: multi-row INSERTs of
// plain literals (what COPY logs, and what clients send in batches). The text is recognised and
// parsed ahead on a worker thread; applying runs the parsed statement as the statement road runs
// that text, so the rows, errors and undo are the same. Any other record, or a record met in a
// state the road would treat differently, runs through the road.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "persistence/replay_pipeline.h"

namespace kivdb {

class Engine;

// The parsed statement of an INSERT INTO name [(name, ...)] VALUES (...), ... of quoted texts,
// numbers, NULL, TRUE and FALSE, in the normal form the road runs without rewriting; nothing for
// any other text. Needs no engine.
std::unique_ptr<ReplayPreparation> prepare_replayed_insert(std::string_view sql);

// Runs a prepared INSERT as a top-level statement when the engine is in a state where the road
// would run it straight into an ordinary table: no transaction or statement running, no module,
// undo journal or view in the way, and a table that is neither a ledger nor immutable. Nothing
// (and nothing changed) otherwise, or when `prepared` is null.
std::optional<QueryResult> apply_replayed_insert(Engine& engine, const ReplayPreparation* prepared);

}  // namespace kivdb
