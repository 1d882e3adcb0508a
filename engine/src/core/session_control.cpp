// A session's stop request and time limits.
#include "core/session_control.h"

#include <array>
#include <utility>

namespace kivdb {

namespace {

// Cancel by user and statement timeout share 57014, so the state alone does not tell them apart;
// only the text does.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kStopStates = {{
    {kCanceledByUserMessage, kQueryCanceled},
    {kStatementTimeoutMessage, kQueryCanceled},
    {kLockTimeoutMessage, kLockNotAvailable},
    {kTerminatedMessage, kAdminShutdown},
}};

}  // namespace

std::optional<std::string_view> stop_sqlstate(std::string_view message) {
    // The whole text must match: a message with anything added before or after gets no state.
    for (const auto& [text, state] : kStopStates) {
        if (message == text) return state;
    }
    return std::nullopt;
}

std::string_view stop_message(StopRequest request) {
    switch (request) {
        case StopRequest::None:
            return {};
        case StopRequest::Cancel:
            return kCanceledByUserMessage;
        case StopRequest::Terminate:
            return kTerminatedMessage;
    }
    return {};
}

void SessionControl::request_stop(StopRequest request) {
    // A failed exchange reloads seen, so a Terminate stored by another thread meanwhile ends the
    // loop and is kept.
    StopRequest seen = stop_.load();
    while (seen != StopRequest::Terminate && !stop_.compare_exchange_weak(seen, request)) {
    }
}

void SessionControl::begin_request() {
    // Only a pending Cancel is swapped for None; a Terminate stays. The strong form is needed as
    // nothing retries a spurious failure.
    StopRequest cancel = StopRequest::Cancel;
    stop_.compare_exchange_strong(cancel, StopRequest::None);
}

void SessionControl::mark_statement_start(Clock::time_point at) {
    // Never 0, which means "no statement".
    const std::int64_t ns = at.time_since_epoch().count();
    started_ns_.store(ns == 0 ? 1 : ns, std::memory_order_relaxed);
}

SessionControl::Clock::time_point SessionControl::statement_start(Clock::time_point now) const {
    // Loaded once, so a statement ending meanwhile cannot turn the tested value into 0.
    const std::int64_t ns = started_ns_.load(std::memory_order_relaxed);
    return ns == 0 ? now : Clock::time_point(Clock::duration(ns));
}

std::optional<SessionControl::Clock::time_point> SessionControl::statement_deadline(
    Clock::time_point now) const {
    const std::uint64_t ms = statement_timeout_ms.load(std::memory_order_relaxed);
    if (ms == 0) return std::nullopt;
    // Start 10.0 s, limit 500 ms, now 10.2 s: the deadline is 10.5 s. With no statement marked it
    // is 10.7 s.
    return statement_start(now) + std::chrono::milliseconds(ms);
}

}  // namespace kivdb
