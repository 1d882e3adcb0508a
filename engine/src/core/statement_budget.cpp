// The statement budget: a deadline read every few thousand units of work, and a byte count.
#include "core/statement_budget.h"

#include <algorithm>

namespace kivdb {

namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::string_view kTimeoutMessage = "canceling statement due to statement timeout";

}  // namespace

void StatementBudget::arm(std::uint64_t max_seconds, std::uint64_t max_memory_mib) {
    timed_ = max_seconds > 0;
    if (timed_) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    max_mib_ = max_memory_mib;
    max_bytes_ = max_memory_mib > UINT64_MAX / kMiB ? 0 : max_memory_mib * kMiB;
    held_ = 0;
    ticks_ = 0;
    exceeded_ = Exceeded::None;
}

void StatementBudget::disarm() { arm(0, 0); }

Status StatementBudget::ok_if_within() const {
    switch (exceeded_) {
        case Exceeded::None:
            return ok_status();
        case Exceeded::Time:
            return Error{std::string(kTimeoutMessage)};
        case Exceeded::Memory:
            return Error{failure().message};
    }
    return ok_status();
}

Status StatementBudget::check_clock() {
    if (timed_ && exceeded_ == Exceeded::None && std::chrono::steady_clock::now() >= deadline_) {
        exceeded_ = Exceeded::Time;
    }
    return ok_if_within();
}

Status StatementBudget::charge(std::size_t bytes) {
    held_ += bytes;
    if (max_bytes_ > 0 && held_ > max_bytes_ && exceeded_ == Exceeded::None) {
        exceeded_ = Exceeded::Memory;
    }
    return tick();
}

Status StatementBudget::expect(std::size_t bytes) {
    if (max_bytes_ > 0 && bytes > max_bytes_ - std::min(held_, max_bytes_) &&
        exceeded_ == Exceeded::None) {
        exceeded_ = Exceeded::Memory;
    }
    return ok_if_within();
}

QueryResult StatementBudget::failure() const {
    if (exceeded_ == Exceeded::Time)
        return QueryResult::error(std::string(kTimeoutMessage), "57014");
    // Without a limit of its own the statement ran out of the process's memory: name what it held.
    const std::uint64_t mib = max_mib_ > 0 ? max_mib_ : held_ / kMiB;
    return QueryResult::error("out of memory: statement needs more than " + std::to_string(mib) +
                                  " MiB of working memory",
                              "53200");
}

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
        budget_->release(bytes_);
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

Status BudgetCharge::add(std::size_t bytes) {
    bytes_ += bytes;
    return budget_->charge(bytes);
}

}  // namespace kivdb
