// The reading threads of a COPY FROM load and their hand-over of converted rows.
#include "dml/copy_read_ahead.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace kivdb {

namespace {

// Rows in one run, and runs of one reading thread at most waiting for the caller: enough to keep
// every thread busy, few enough that the rows in flight stay a small, fixed amount of memory.
constexpr std::size_t kRunRows = 1024;
constexpr std::size_t kRunsAhead = 8;

}  // namespace

CopyReadAhead::CopyReadAhead(std::string_view data, const CopyOptions& options,
                             std::vector<ColumnDef> columns, std::vector<std::size_t> positions)
    : data_(data),
      options_(options),
      columns_(std::move(columns)),
      positions_(std::move(positions)) {
    try {
        for (std::size_t w = 0; w < kWorkers; ++w) {
            workers_[w].thread = std::thread([this, w] { read(w); });
        }
        started_ = true;
    } catch (const std::system_error&) {
        // Not every thread to be had: started() says so and the caller reads the data itself.
    }
}

CopyReadAhead::~CopyReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

bool CopyReadAhead::next(ConvertedRows& batch) {
    std::unique_lock lock(mutex_);
    // The runs alternate between the workers; a worker that is done without the run wanted
    // next has no more runs: the data ended (or failed) before it.
    Worker& worker = workers_[next_run_ % kWorkers];
    changed_.wait(lock, [&worker] { return !worker.ready.empty() || worker.done; });
    if (worker.ready.empty()) return false;
    batch = std::move(worker.ready.front());
    worker.ready.pop_front();
    ++next_run_;
    lock.unlock();
    changed_.notify_all();
    return true;
}

void CopyReadAhead::give_back(ConvertedRows&& batch) {
    std::lock_guard lock(mutex_);
    workers_[batch.run % kWorkers].spent.push_back(std::move(batch));
}

bool CopyReadAhead::ran_out_of_memory() {
    std::lock_guard lock(mutex_);
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const Worker& worker) { return worker.out_of_memory; });
}

bool CopyReadAhead::hand_over(Worker& worker, ConvertedRows& batch) {
    std::vector<ConvertedRows> spent;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return worker.ready.size() < kRunsAhead || stopped_; });
        if (stopped_) return false;
        worker.ready.push_back(std::move(batch));
        spent.swap(worker.spent);
    }
    changed_.notify_all();
    std::move(spent.begin(), spent.end(), std::back_inserter(worker.recycled));
    return true;
}

ConvertedRows CopyReadAhead::empty_run(Worker& worker, std::size_t run) {
    ConvertedRows batch;
    if (worker.recycled.empty()) {
        batch.rows.reserve(kRunRows);
        batch.lines.reserve(kRunRows);
    } else {
        batch = std::move(worker.recycled.back());
        worker.recycled.pop_back();
        batch.lines.clear();
        batch.failure.reset();
    }
    batch.run = run;
    return batch;
}

void CopyReadAhead::read_runs(std::size_t w) {
    Worker& worker = workers_[w];
    CopyReader reader(data_, options_);
    std::optional<CopyDataError> data_error;
    CopyRow row;
    std::size_t read = 0;  // rows read, every worker's
    std::size_t run = w;   // the run being filled
    ConvertedRows batch = empty_run(worker, run);
    // The rows of `batch` this run wrote; those after them still hold a given-back run's.
    std::size_t filled = 0;
    std::optional<CopyDataError> failure;
    while (reader.next(row, data_error)) {
        if ((read++ / kRunRows) % kWorkers != w) continue;
        if (filled == batch.rows.size()) batch.rows.emplace_back(columns_.size());
        // Every column is written: a read-ahead load's fields give them all.
        std::vector<Value>& values = batch.rows[filled];
        const Status converted = convert_copy_fields(
            columns_, positions_, row,
            [&values](std::size_t column, Value value) { values[column] = std::move(value); });
        if (!converted) {
            failure = CopyDataError{row.line, converted.error()};
            break;
        }
        batch.lines.push_back(row.line);
        if (++filled < kRunRows) continue;
        if (!hand_over(worker, batch)) return;
        run += kWorkers;
        batch = empty_run(worker, run);
        filled = 0;
    }
    // A malformed line ends the run it falls in, which is the one being filled when it is this
    // worker's at all: the worker's earlier runs were whole, so all handed over.
    if (!failure && data_error && (read / kRunRows) % kWorkers == w) failure = data_error;
    batch.rows.resize(filled);
    batch.failure = std::move(failure);
    if (!batch.rows.empty() || batch.failure) hand_over(worker, batch);
}

void CopyReadAhead::read(std::size_t w) {
    Worker& worker = workers_[w];
    bool out_of_memory = false;
    try {
        read_runs(w);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    // Freed here, by the thread that allocated them.
    worker.recycled.clear();
    {
        std::lock_guard lock(mutex_);
        worker.out_of_memory = out_of_memory;
        worker.done = true;
    }
    changed_.notify_all();
}

}  // namespace kivdb
