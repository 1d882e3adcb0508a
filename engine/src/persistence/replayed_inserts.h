// Replay's own path for the records that make up a bulk load in the log: multi-row INSERTs of
// plain literals (what COPY logs, and what clients send in batches). The text is recognised and
// parsed ahead on a worker thread; applying runs the parsed statement as the statement road runs
// that text, so the rows, errors and undo are the same. Any other record, or a record met in a
// state the road would treat differently, runs through the road.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/query_result.h"
#include "persistence/replay_pipeline.h"

namespace kivdb {

class Engine;

// The parsed statement of an INSERT INTO name [(name, ...)] VALUES (...), ... of quoted texts,
// numbers, NULL, TRUE and FALSE, in the normal form the road runs without rewriting; nothing for
// any other text. Needs no engine.
std::unique_ptr<ReplayPreparation> prepare_replayed_insert(std::string_view sql);

// The rows the log's bulk INSERTs will add to each table, counted over the whole log ahead of
// its application, so that applying them sizes a table's row list and key structures once
// instead of growing and rehashing them again and again. Room is only ever reserved for rows
// the log is about to add: a log holding anything but bulk loads, table and index creation and
// transaction frames (a statement that may take rows away again, or a trigger or rule that may
// divert them) reserves nothing, and structures grow as they always do.
class BulkLoadSizing {
  public:
    // Counts the log's records: `record` for each text above the start, in log order, on the
    // survey's thread; `done` once the whole log was seen.
    LogSurvey survey();

    // On the applying thread, for each prepared record in log order, before it is applied.
    void note_applied(const ReplayPreparation* prepared);
    // On the applying thread, as the prepared INSERT of the last note_applied is about to run
    // into `table`: reserves the room still to come for it, once per table, when the count is
    // complete.
    void reserve_for(Engine& engine, const ReplayPreparation* prepared, std::size_t table);

  private:
    void count(std::string_view sql);

    // Written by the survey alone until `complete_` is set, read by the applier after.
    std::unordered_map<std::string, std::size_t> counted_;
    bool takes_rows_away_ = false;
    std::atomic<bool> complete_{false};
    // The applier's own.
    std::unordered_map<std::string, std::size_t> applied_;
    std::unordered_set<std::size_t> sized_;
};

// Runs a prepared INSERT as a top-level statement when the engine is in a state where the road
// would run it straight into an ordinary table: no statement running, no module, undo journal
// or view in the way, and a table that is neither a ledger nor immutable. Inside a transaction
// (the frame of a transaction's or a bulk load's records) its undo entries stay for the frame's
// end, as the road's do, so that a frame cut short is rolled back whole. Nothing (and nothing
// changed) otherwise, or when `prepared` is null.
// With `sizing`, the table's room for the rows still to come is reserved first.
std::optional<QueryResult> apply_replayed_insert(Engine& engine, const ReplayPreparation* prepared,
                                                 BulkLoadSizing* sizing = nullptr);

}  // namespace kivdb
