// The instant a statement reads as the current time: now(), CURRENT_TIMESTAMP and their kin
// answer one value however often a statement asks, as PostgreSQL's do.
#pragma once

#include <cstdint>
#include <optional>

namespace kivdb {

// Microseconds since 1970-01-01 UTC by the system clock, read now.
std::int64_t wall_clock_micros();

// The instant pinned for the statement running on this thread; nullopt outside one.
std::optional<std::int64_t> pinned_statement_micros();

// Pins the wall clock's instant for a statement on this thread until dropped. A statement
// nested in another (a view, a trigger, a routine) keeps the outer statement's instant.
class StatementClockScope {
  public:
    StatementClockScope();
    // Pins `micros` instead of the clock's reading: a statement run again elsewhere (a T1000
    // journal replayed on the master) reads the instant its first run read.
    explicit StatementClockScope(std::int64_t micros);
    ~StatementClockScope();
    StatementClockScope(const StatementClockScope&) = delete;
    StatementClockScope& operator=(const StatementClockScope&) = delete;

  private:
    bool pinned_here_ = false;
};

}  // namespace kivdb
