// A session's stop request and its own time limits. Other threads set them without any engine
// lock (a CancelRequest, the ending of the session, the session's own SET); the session's
// running statement reads them where it loops and where it waits for a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivdb {

// Why a running statement is to stop. Terminate outranks Cancel: the session is ending.
enum class StopRequest : std::uint8_t { None, Cancel, Terminate };

// PostgreSQL's texts for a statement stopped before its end, and their SQLSTATEs.
inline constexpr std::string_view kCanceledByUserMessage =
    "canceling statement due to user request";
inline constexpr std::string_view kStatementTimeoutMessage =
    "canceling statement due to statement timeout";
inline constexpr std::string_view kLockTimeoutMessage = "canceling statement due to lock timeout";
inline constexpr std::string_view kTerminatedMessage =
    "terminating connection due to administrator command";
inline constexpr std::string_view kQueryCanceled = "57014";
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kAdminShutdown = "57P01";

// The SQLSTATE of one of the texts above; nothing for any other text.
std::optional<std::string_view> stop_sqlstate(std::string_view message);
// The text a statement stopped for `request` fails with (None: none).
std::string_view stop_message(StopRequest request);

class SessionControl {
  public:
    using Clock = std::chrono::steady_clock;

    // Asks the running statement to stop; a Cancel never replaces a Terminate.
    void request_stop(StopRequest request);
    StopRequest stop_requested() const { return stop_.load(std::memory_order_relaxed); }
    // The client sent a new request: a cancel meant for an earlier one is forgotten, as
    // PostgreSQL cancels only what runs when the CancelRequest arrives.
    void begin_request();

    // The session's statement_timeout and lock_timeout in milliseconds; 0: none of its own.
    std::atomic<std::uint64_t> statement_timeout_ms{0};
    std::atomic<std::uint64_t> lock_timeout_ms{0};
    // default_transaction_read_only: the session's transactions, and its statements outside
    // one, are read-only unless a transaction says READ WRITE.
    std::atomic<bool> default_read_only{false};

    // The running statement began at `at` (its lock waits count towards its statement_timeout);
    // cleared when it ends.
    void mark_statement_start(Clock::time_point at);
    void mark_statement_end() { started_ns_.store(0, std::memory_order_relaxed); }
    // Whether a statement the door marked is running now.
    bool running_statement() const { return started_ns_.load(std::memory_order_relaxed) != 0; }
    // When the running statement began, else `now`.
    Clock::time_point statement_start(Clock::time_point now) const;
    // Its statement_timeout deadline; nothing when it has none of its own.
    std::optional<Clock::time_point> statement_deadline(Clock::time_point now) const;

  private:
    std::atomic<StopRequest> stop_{StopRequest::None};
    std::atomic<std::int64_t> started_ns_{0};
};

}  // namespace kivdb
