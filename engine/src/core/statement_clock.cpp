// The instant a statement reads as the current time.
#include "core/statement_clock.h"

#include <chrono>

namespace kivdb {

namespace {
// Each thread has its own value, so statements on different threads do not share an instant; empty
// means none is pinned.
thread_local constinit std::optional<std::int64_t> t_statement_micros;
}  // namespace

std::int64_t wall_clock_micros() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

std::optional<std::int64_t> pinned_statement_micros() { return t_statement_micros; }

StatementClockScope::StatementClockScope() {
    if (t_statement_micros) return;
    t_statement_micros = wall_clock_micros();
    pinned_here_ = true;
}

StatementClockScope::StatementClockScope(std::int64_t micros) {
    // In a nested scope `micros` is ignored and `pinned_here_` stays false.
    if (t_statement_micros) return;
    t_statement_micros = micros;
    pinned_here_ = true;
}

StatementClockScope::~StatementClockScope() {
    // Only the scope that set the instant clears it, so a nested one ending leaves the outer
    // statement's in place.
    if (pinned_here_) t_statement_micros.reset();
}

}  // namespace kivdb
