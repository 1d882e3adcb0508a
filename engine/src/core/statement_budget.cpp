// The statement budget: a deadline and the session's stop request read every few units of
// work, about once a millisecond, and a byte count.
#include "core/statement_budget.h"

#include <algorithm>

namespace kivdb {

namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;

}  // namespace

// Resets every counter as well as the limits, so nothing of the previous statement's use or
// failure carries over. Calling it mid-statement would forget the bytes already held.
void StatementBudget::arm(std::uint64_t max_seconds, std::uint64_t max_memory_mib,
                          std::shared_ptr<const SessionControl> session) {
    const auto now = std::chrono::steady_clock::now();
    timed_ = max_seconds > 0;
    if (timed_) deadline_ = now + std::chrono::seconds(max_seconds);
    if (session) {
        if (const std::optional<SessionControl::Clock::time_point> own =
                session->statement_deadline(now)) {
            // A session deadline applies even when `max_seconds` is 0, which is why `timed_` is
            // switched on here.
            deadline_ = timed_ ? std::min(deadline_, *own) : *own;
            timed_ = true;
        }
    }
    session_ = std::move(session);
    max_mib_ = max_memory_mib;
    // A limit too large to express in bytes becomes 0, no limit, instead of wrapping to a small
    // one; 64 MiB gives 67108864.
    max_bytes_ = max_memory_mib > UINT64_MAX / kMiB ? 0 : max_memory_mib * kMiB;
    held_ = 0;
    ticks_ = 0;
    ticks_per_read_ = 1;
    last_read_ = now;
    exceeded_ = Exceeded::None;
    // Must come last: it needs the new `session_` and a cleared `exceeded_`.
    check_stop();
}

void StatementBudget::disarm() { arm(0, 0); }

void StatementBudget::check_stop() {
    // The first cause is kept; a later stop request does not replace it.
    if (!session_ || exceeded_ != Exceeded::None) return;
    switch (session_->stop_requested()) {
        case StopRequest::None:
            return;
        case StopRequest::Cancel:
            exceeded_ = Exceeded::Canceled;
            return;
        case StopRequest::Terminate:
            exceeded_ = Exceeded::Terminated;
            return;
    }
}

Status StatementBudget::ok_if_within() const {
    switch (exceeded_) {
        case Exceeded::None:
            return ok_status();
        case Exceeded::Time:
        case Exceeded::Memory:
        case Exceeded::Canceled:
        case Exceeded::Terminated:
            return Error{failure().message};
    }
    return ok_status();
}

void StatementBudget::pace(std::chrono::steady_clock::time_point now) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - last_read_);
    last_read_ = now;
    if (took > kClockReadInterval) {
        // Slow units: read the clock after as many as fit in the interval, at least one.
        const auto fit = ticks_per_read_ * kClockReadInterval.count() / took.count();
        // If 64 units took 4000 µs, the next read comes after 64 * 1000 / 4000 = 16.
        ticks_per_read_ = static_cast<std::uint32_t>(std::max<std::int64_t>(1, fit));
    } else if (took < kClockReadInterval / 4) {
        // Doubles only below 250 µs; between that and 1000 µs the pace holds, so it does not swing
        // back and forth.
        ticks_per_read_ = std::min(kMaxTicksPerClockRead, ticks_per_read_ * 2);
    }
}

Status StatementBudget::check_clock() {
    check_stop();
    const auto now = std::chrono::steady_clock::now();
    pace(now);
    // The stop request was read first, so it wins over a deadline passed in the same check.
    if (timed_ && exceeded_ == Exceeded::None && now >= deadline_) exceeded_ = Exceeded::Time;
    return ok_if_within();
}

Status StatementBudget::charge(std::size_t bytes) {
    // Counted even when the charge fails, because the holder will still release these bytes.
    held_ += bytes;
    if (max_bytes_ > 0 && held_ > max_bytes_ && exceeded_ == Exceeded::None) {
        exceeded_ = Exceeded::Memory;
    }
    return tick();
}

Status StatementBudget::expect(std::size_t bytes) {
    // The min keeps the unsigned subtraction from wrapping once `held_` is past the limit; then
    // nothing more fits.
    if (max_bytes_ > 0 && bytes > max_bytes_ - std::min(held_, max_bytes_) &&
        exceeded_ == Exceeded::None) {
        exceeded_ = Exceeded::Memory;
    }
    return ok_if_within();
}

QueryResult StatementBudget::failure() const {
    const auto stopped = [](std::string_view message) {
        return QueryResult::error(std::string(message), std::string(*stop_sqlstate(message)));
    };
    if (exceeded_ == Exceeded::Time) return stopped(kStatementTimeoutMessage);
    if (exceeded_ == Exceeded::Canceled) return stopped(kCanceledByUserMessage);
    if (exceeded_ == Exceeded::Terminated) return stopped(kTerminatedMessage);
    // Without a limit of its own the statement ran out of the process's memory: name what it held.
    const std::uint64_t mib = max_mib_ > 0 ? max_mib_ : held_ / kMiB;
    return QueryResult::error("out of memory: statement needs more than " + std::to_string(mib) +
                                  " MiB of working memory",
                              "53200");
}

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
        // Gives back its own charge before taking over the other's, whose count is then zeroed so
        // that its destructor releases nothing.
        budget_->release(bytes_);
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

Status BudgetCharge::add(std::size_t bytes) {
    // Recorded before the result is known, so the destructor returns exactly what was charged,
    // refused or not.
    bytes_ += bytes;
    return budget_->charge(bytes);
}

}  // namespace kivdb
