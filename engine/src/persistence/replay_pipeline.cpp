// The read-ahead replay: a reader thread, preparing workers and the applying caller, joined by
// one queue in log order.
#include "persistence/replay_pipeline.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/untyped_instants.h"
#include "persistence/persistence.h"
#include "persistence/relog_block.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "persistence/wal_segment_end.h"

namespace kivdb {

namespace {

// The statement text read ahead of the applying thread at most (beyond one record), and the
// preparing workers at most: enough to keep the applying thread fed on a shared machine. What
// is read ahead is held twice over, as text and prepared, in the readers' own heaps, so the
// window stays small enough to leave no mark on the memory of the rebuilt tables.
constexpr std::size_t kAheadBytes = 512u << 10;
constexpr unsigned kMaxWorkers = 2;

struct Slot {
    WalRecord record;
    std::shared_ptr<const std::string> segment;
    std::unique_ptr<ReplayPreparation> prepared;
    bool ready = false;
};

class Pipeline {
  public:
    explicit Pipeline(const PrepareRecord& prepare) : prepare_(prepare) {
        if (!prepare_) return;
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < std::min(kMaxWorkers, cores - 1); ++i) {
            workers_.emplace_back([this] { prepare_records(); });
        }
    }

    ~Pipeline() {
        stop();
        for (std::thread& worker : workers_) worker.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The reader's side: waits while the window is full; false once the pipeline stops.
    bool push(WalRecord&& record, const std::shared_ptr<const std::string>& segment) {
        auto slot = std::make_shared<Slot>();
        slot->record = std::move(record);
        slot->segment = segment;
        slot->ready = !prepare_;
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return stopping_ || ahead_bytes_ < kAheadBytes; });
        if (stopping_) return false;
        ahead_bytes_ += slot->record.sql.size();
        order_.push_back(slot);
        if (prepare_) {
            work_.push_back(std::move(slot));
            work_ready_.notify_one();
        } else {
            applicable_.notify_one();
        }
        return true;
    }

    void finish_reading(Result<ReplayOutcome> outcome) {
        std::lock_guard lock(mutex_);
        outcome_.emplace(std::move(outcome));
        applicable_.notify_all();
    }

    // The applier's side: the next record in log order once it is prepared; null when the
    // reader has finished and every record was handed out.
    std::shared_ptr<Slot> next() {
        std::unique_lock lock(mutex_);
        applicable_.wait(
            lock, [this] { return order_.empty() ? outcome_.has_value() : order_.front()->ready; });
        if (order_.empty()) return nullptr;
        std::shared_ptr<Slot> slot = std::move(order_.front());
        order_.pop_front();
        ahead_bytes_ -= slot->record.sql.size();
        space_.notify_one();
        return slot;
    }

    // Once next() answered null.
    Result<ReplayOutcome> take_outcome() {
        std::lock_guard lock(mutex_);
        return std::move(*outcome_);
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        space_.notify_all();
        work_ready_.notify_all();
    }

  private:
    void prepare_records() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (stopping_) return;
            std::shared_ptr<Slot> slot = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            std::unique_ptr<ReplayPreparation> prepared;
            {
                const UntypedInstantsScope instants(slot->record.untyped_instants);
                prepared = prepare_(slot->record.sql);
            }
            lock.lock();
            slot->prepared = std::move(prepared);
            slot->ready = true;
            applicable_.notify_one();
        }
    }

    const PrepareRecord& prepare_;
    std::mutex mutex_;
    std::condition_variable space_;       // the reader waits for room in the window
    std::condition_variable work_ready_;  // workers wait for records to prepare
    std::condition_variable applicable_;  // the applier waits for the next prepared record
    std::deque<std::shared_ptr<Slot>> order_;
    std::deque<std::shared_ptr<Slot>> work_;
    std::size_t ahead_bytes_ = 0;
    std::optional<Result<ReplayOutcome>> outcome_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The reader: every record above start_lsn, segment by segment, into the pipeline, and how the
// log ended (see replay_wal).
Result<ReplayOutcome> read_log(Pipeline& pipeline, const std::filesystem::path& data_dir,
                               std::uint64_t start_lsn, std::optional<std::uint64_t> time_limit) {
    ReplayOutcome outcome;
    outcome.highest_lsn = start_lsn;
    const auto dir = wal_directory(data_dir);
    std::error_code ec;
    const bool exists = std::filesystem::exists(dir, ec);
    if (ec) return Error{"examine " + dir.string() + ": " + ec.message()};
    if (!exists) return outcome;
    auto segments = list_segments(dir);
    if (!segments) return Error{segments.error()};

    bool past_limit = false;
    // Records up to here are passed over: the record opening a re-logged block (it runs
    // nothing), and the whole block when it belongs to another checkpoint than start_lsn's:
    // that checkpoint was never published, and the log before the block already made what it
    // restates.
    std::uint64_t passed_over_through = 0;
    for (std::size_t i = 0; i < segments->size() && !past_limit; ++i) {
        const auto path = dir / (*segments)[i].name;
        const auto name = std::make_shared<const std::string>((*segments)[i].name);
        auto end = scan_wal_segment(path, [&](WalRecord&& record) {
            if (past_limit || record.lsn <= start_lsn) return;
            if (time_limit && record.timestamp > *time_limit) {
                past_limit = true;
                return;
            }
            const std::uint64_t lsn = record.lsn;
            if (const std::optional<RelogBlock> block = read_relog_block(record.sql)) {
                passed_over_through = block->checkpoint_lsn == start_lsn ? lsn : block->last_lsn;
            }
            if (lsn <= passed_over_through) {
                outcome.highest_lsn = std::max(outcome.highest_lsn, lsn);
                return;
            }
            const std::uint64_t bytes = kStatementRecordOverhead + record.sql.size();
            // A stopped pipeline means the applier has gone: nothing read now is applied.
            if (!pipeline.push(std::move(record), name)) return;
            ++outcome.replayed;
            outcome.replayed_bytes += bytes;
            outcome.highest_lsn = std::max(outcome.highest_lsn, lsn);
        });
        if (!end) return Error{end.error()};
        if (end->stop == WalStop::EndOfSegment) continue;
        if (i + 1 == segments->size()) {
            auto torn = is_torn_tail(path, *end);
            if (!torn) return Error{torn.error()};
            if (*torn) break;
        }
        outcome.damage =
            LogDamage{path, end->good_end, whole_batches_end(*end), end->last_lsn, end->error};
        break;
    }
    return outcome;
}

// Stops the pipeline and waits for the reader, also when applying a record unwinds.
class ReaderThread {
  public:
    ReaderThread(Pipeline& pipeline, std::thread thread)
        : pipeline_(pipeline), thread_(std::move(thread)) {}
    ~ReaderThread() {
        pipeline_.stop();
        thread_.join();
    }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

  private:
    Pipeline& pipeline_;
    std::thread thread_;
};

// The survey's walk over the log, ended early once `stop` is set. The survey only informs the
// replay, so a log it cannot read is left to the reader to report.
void survey_log(const LogSurvey& survey, const std::filesystem::path& data_dir,
                std::uint64_t start_lsn, const std::atomic<bool>& stop) {
    const auto dir = wal_directory(data_dir);
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return;
    auto segments = list_segments(dir);
    if (!segments) return;
    for (const SegmentFile& segment : *segments) {
        bool stopped = false;
        auto end = walk_segment(dir / segment.name, [&](const WalkedRecord& walked) {
            if (!walked.holds_statement) return true;
            stopped = stop.load(std::memory_order_relaxed);
            if (!stopped && walked.lsn > start_lsn) survey.record(walked.text);
            return !stopped;
        });
        if (!end || stopped || end->stop != WalStop::EndOfSegment) return;
    }
    survey.done();
}

// Runs the survey beside the replay; stops and joins it when the replay is over.
class SurveyThread {
  public:
    SurveyThread(LogSurvey survey, const std::filesystem::path& data_dir, std::uint64_t start_lsn)
        : survey_(std::move(survey)) {
        if (!survey_.record) return;
        thread_ = std::thread(
            [this, data_dir, start_lsn] { survey_log(survey_, data_dir, start_lsn, stop_); });
    }
    ~SurveyThread() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    SurveyThread(const SurveyThread&) = delete;
    SurveyThread& operator=(const SurveyThread&) = delete;

  private:
    const LogSurvey survey_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

Result<ReplayOutcome> replay_wal_ahead(const RecordReplay& replay,
                                       const std::filesystem::path& data_dir,
                                       std::uint64_t start_lsn,
                                       std::optional<std::uint64_t> time_limit) {
    std::optional<Result<ReplayOutcome>> outcome;
    std::optional<Error> failed;
    {
        Pipeline pipeline(replay.prepare);
        {
            // Records past a time limit are not applied, so a survey would count them wrongly.
            const SurveyThread survey(time_limit ? LogSurvey{} : replay.survey, data_dir,
                                      start_lsn);
            const ReaderThread reader(
                pipeline, std::thread([&] {
                    pipeline.finish_reading(read_log(pipeline, data_dir, start_lsn, time_limit));
                }));
            while (std::shared_ptr<Slot> slot = pipeline.next()) {
                const UntypedInstantsScope instants(slot->record.untyped_instants);
                const RecordPlace place{slot->segment.get(), slot->record.lsn};
                Status applied = replay.apply(place, slot->record.sql, std::move(slot->prepared));
                if (!applied) {
                    failed = Error{applied.error()};
                    break;
                }
            }
        }
        if (!failed) outcome.emplace(pipeline.take_outcome());
    }
    // Every thread of the replay has ended, and the texts it read ahead were freed into the
    // threads' heaps, which keep them: give them back, so that a restarted server holds its
    // tables and little else. (A thread still running would hand its cached blocks back to
    // its heap after the trim.)
    malloc_trim(0);
    if (failed) return std::move(*failed);
    return std::move(*outcome);
}

}  // namespace kivdb
