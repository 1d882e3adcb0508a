// COPY FROM rows read and converted on a thread of their own, ahead of the thread that checks
// and stores them: the reading and converting of the data leaves the load's path, which keeps
// only what sees or changes the engine's state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"
#include "dml/copy_format.h"
#include "dml/copy_statement.h"
#include "dml/value_input.h"

namespace kivdb {

// The fields of `row` converted for their columns (`positions`: the table column of each field;
// `columns`: the table's columns), each handed to `put(column, value)`. Fails with the reason a
// COPY line error gives. Reads no engine state, so it may run on any thread.
template <class Put>
Status convert_copy_fields(const std::vector<ColumnDef>& columns,
                           const std::vector<std::size_t>& positions, const CopyRow& row,
                           const Put& put) {
    if (row.fields.size() > positions.size()) {
        return Error{"extra data after last expected column"};
    }
    if (row.fields.size() < positions.size()) {
        return Error{"missing data for column \"" + columns[positions[row.fields.size()]].name +
                     "\""};
    }
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
        const std::size_t column = positions[i];
        if (!row.fields[i]) {
            put(column, Value::null());
            continue;
        }
        Result<Value> value = value_for_column(columns[column], *row.fields[i], true);
        if (!value) return Error{value.error()};
        put(column, std::move(*value));
    }
    return ok_status();
}

// A run of converted rows in data order. `failure`, when set, is what ended the data right after
// them: a malformed line or a field its column refuses, with its line.
struct ConvertedRows {
    std::vector<std::vector<Value>> rows;  // whole rows, one value per table column
    std::vector<std::size_t> lines;        // the line each row began on
    std::optional<CopyDataError> failure;
};

// Reads and converts the rows of the data on a thread of its own, a bounded number of runs
// ahead of the caller. Only for a load whose fields give every column of the table: each row
// comes out whole, as the statement would complete it.
class CopyReadAhead {
  public:
    CopyReadAhead(std::string_view data, const CopyOptions& options, std::vector<ColumnDef> columns,
                  std::vector<std::size_t> positions);
    // Stops the reading thread and waits for it.
    ~CopyReadAhead();
    CopyReadAhead(const CopyReadAhead&) = delete;
    CopyReadAhead& operator=(const CopyReadAhead&) = delete;

    // False when no thread could be started (a process limit): read the data in place then.
    bool started() const { return worker_.joinable(); }
    // The next run of rows into `batch` (replacing what it held); false once every run was taken.
    bool next(ConvertedRows& batch);
    // Hands a run the caller is done with back to the reading thread, which fills it again:
    // its rows' vectors take later rows, and memory is freed by the thread that allocated it,
    // never across threads, which costs both a lock.
    void give_back(ConvertedRows&& batch);
    // Whether the reading thread ran out of memory after the runs it handed over (asked once
    // next() gave false): the statement fails as out of memory then.
    bool ran_out_of_memory() {
        std::lock_guard lock(mutex_);
        return out_of_memory_;
    }

  private:
    void read();
    void read_runs();
    // Hands a run to the caller, waiting while enough runs are ahead, and keeps the runs given
    // back for reuse; false when the caller stopped.
    bool hand_over(ConvertedRows& batch);
    // A run to fill: one given back (its rows written over in place) or a new one.
    ConvertedRows empty_run();

    std::string_view data_;
    CopyOptions options_;
    std::vector<ColumnDef> columns_;
    std::vector<std::size_t> positions_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ConvertedRows> ready_;
    std::vector<ConvertedRows> spent_;     // given back, to be taken by the reading thread
    std::vector<ConvertedRows> recycled_;  // taken from spent_, for the reading thread alone
    bool done_ = false;                 // the reading thread handed over its last run
    bool out_of_memory_ = false;
    bool stopped_ = false;  // the caller wants no more runs
    std::thread worker_;    // last: it starts once everything above is in place
};

}  // namespace kivdb
