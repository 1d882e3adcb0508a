// The running statement's allowance of time and working memory, and its session's stop
// request, checked cooperatively by the loops that can run long or build large intermediate
// results (scans, joins, grouping, ordering, subqueries, row writes, routine loops). Once
// exceeded it stays exceeded, so every later check fails too and the statement ends with the
// budget's error whatever a handler did with the first one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/query_result.h"
#include "core/result.h"
#include "core/session_control.h"

namespace kivdb {

class StatementBudget {
  public:
    enum class Exceeded : std::uint8_t { None, Time, Memory, Canceled, Terminated };

    // Starts a statement's budget; 0 means no limit for either. With `session`, the session's
    // statement_timeout (from its statement's start) cuts it too, whichever comes first, and
    // its stop request ends it; a request already made ends it at its first check.
    void arm(std::uint64_t max_seconds, std::uint64_t max_memory_mib,
             std::shared_ptr<const SessionControl> session = nullptr);
    // No limits at all (between statements, and for work that must not be refused).
    void disarm();

    // One unit of work. The clock and the stop request are read every few units, as many as
    // the units since the last read took about kClockReadInterval for (at most
    // kMaxTicksPerClockRead): a unit may be a comparison or a row whose expressions call
    // a function that runs for milliseconds, and a stop must be heard within a second of
    // either.
    Status tick() {
        if (++ticks_ < ticks_per_read_) {
            return exceeded_ == Exceeded::None ? ok_status() : ok_if_within();
        }
        ticks_ = 0;
        return check_clock();
    }
    // A unit that may have run for milliseconds (a costly function call) just ended: the next
    // tick reads the clock, so units counted as cheap before it do not hide it.
    void after_costly_unit() {
        ticks_ = 0;
        ticks_per_read_ = 1;
    }
    // Bytes of intermediate rows the statement now holds, and gives back.
    Status charge(std::size_t bytes);
    // Fails, as charge would, when `bytes` more would not fit; charges nothing. For work whose
    // size is known before it starts.
    Status expect(std::size_t bytes);
    void release(std::size_t bytes) { held_ -= bytes < held_ ? bytes : held_; }
    // For std::bad_alloc caught anywhere in the statement.
    void note_out_of_memory() { exceeded_ = Exceeded::Memory; }

    Exceeded exceeded() const { return exceeded_; }
    // The statement's failure: "canceling statement due to statement timeout" or "… user
    // request" (57014), "terminating connection due to administrator command" (57P01) or
    // "out of memory: statement needs more than {} MiB of working memory" (53200).
    QueryResult failure() const;

  private:
    static constexpr std::uint32_t kMaxTicksPerClockRead = 256;
    static constexpr std::chrono::microseconds kClockReadInterval{1000};

    Status ok_if_within() const;
    Status check_clock();
    void check_stop();
    // Fits the units between clock reads to the time the last ones took.
    void pace(std::chrono::steady_clock::time_point now);

    std::shared_ptr<const SessionControl> session_;
    bool timed_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    std::uint64_t max_bytes_ = 0;  // 0 = no limit
    std::uint64_t max_mib_ = 0;
    std::uint64_t held_ = 0;
    std::uint32_t ticks_ = 0;
    std::uint32_t ticks_per_read_ = 1;
    std::chrono::steady_clock::time_point last_read_{};
    Exceeded exceeded_ = Exceeded::None;
};

// Holds a charge against the budget and gives it back when dropped; movable, so a charge can
// travel with the rows it stands for.
class BudgetCharge {
  public:
    explicit BudgetCharge(StatementBudget& budget) : budget_(&budget) {}
    BudgetCharge(BudgetCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
        other.bytes_ = 0;
    }
    BudgetCharge& operator=(BudgetCharge&& other) noexcept;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;
    ~BudgetCharge() { budget_->release(bytes_); }

    Status add(std::size_t bytes);
    Status tick() { return budget_->tick(); }
    Status expect(std::size_t bytes) { return budget_->expect(bytes); }

  private:
    StatementBudget* budget_;
    std::size_t bytes_ = 0;
};

}  // namespace kivdb
