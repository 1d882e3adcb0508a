// The reading thread of a COPY FROM load and its hand-over of converted rows.
#include "dml/copy_read_ahead.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace kivdb {

namespace {

// Rows in one run, and runs at most waiting for the caller: enough to keep both threads busy,
// few enough that the rows in flight stay a small, fixed amount of memory.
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
        worker_ = std::thread([this] { read(); });
    } catch (const std::system_error&) {
        // No thread to be had: started() says so and the caller reads the data itself.
    }
}

CopyReadAhead::~CopyReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool CopyReadAhead::next(ConvertedRows& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    if (ready_.empty()) return false;
    batch = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return true;
}

void CopyReadAhead::give_back(ConvertedRows&& batch) {
    std::lock_guard lock(mutex_);
    spent_.push_back(std::move(batch));
}

bool CopyReadAhead::hand_over(ConvertedRows& batch) {
    std::vector<ConvertedRows> spent;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_.size() < kRunsAhead || stopped_; });
        if (stopped_) return false;
        ready_.push_back(std::move(batch));
        spent.swap(spent_);
    }
    changed_.notify_all();
    std::move(spent.begin(), spent.end(), std::back_inserter(recycled_));
    return true;
}

ConvertedRows CopyReadAhead::empty_run() {
    ConvertedRows batch;
    if (recycled_.empty()) {
        batch.rows.reserve(kRunRows);
        batch.lines.reserve(kRunRows);
        return batch;
    }
    batch = std::move(recycled_.back());
    recycled_.pop_back();
    batch.lines.clear();
    batch.failure.reset();
    return batch;
}

void CopyReadAhead::read_runs() {
    CopyReader reader(data_, options_);
    std::optional<CopyDataError> data_error;
    CopyRow row;
    ConvertedRows batch = empty_run();
    // The rows of `batch` this run wrote; those after them still hold a given-back run's.
    std::size_t filled = 0;
    while (reader.next(row, data_error)) {
        if (filled == batch.rows.size()) batch.rows.emplace_back(columns_.size());
        // Every column is written: a read-ahead load's fields give them all.
        std::vector<Value>& values = batch.rows[filled];
        const Status converted = convert_copy_fields(
            columns_, positions_, row,
            [&values](std::size_t column, Value value) { values[column] = std::move(value); });
        if (!converted) {
            data_error = CopyDataError{row.line, converted.error()};
            break;
        }
        batch.lines.push_back(row.line);
        if (++filled < kRunRows) continue;
        if (!hand_over(batch)) return;
        batch = empty_run();
        filled = 0;
    }
    batch.rows.resize(filled);
    batch.failure = std::move(data_error);
    if (!batch.rows.empty() || batch.failure) hand_over(batch);
}

void CopyReadAhead::read() {
    bool out_of_memory = false;
    try {
        read_runs();
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    // Freed here, by the thread that allocated them.
    recycled_.clear();
    {
        std::lock_guard lock(mutex_);
        out_of_memory_ = out_of_memory;
        done_ = true;
    }
    changed_.notify_all();
}

}  // namespace kivdb
