// The console's browser sessions: random tokens that a login hands out as a cookie, each valid
// for one hour, kept in memory only (a restart logs every browser out).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

inline constexpr std::uint64_t kStudioSessionSeconds = 3600;

using SessionClock = std::chrono::steady_clock;

struct StudioSession {
    std::string token;             // 32 lower-case hex characters
    std::uint64_t expires_at = 0;  // Unix seconds
    // Wrong current passwords given in Change Password, and when the next may be tried.
    std::uint32_t wrong_passwords = 0;
    SessionClock::time_point retry_at{};
};

// A session's n-th wrong current password holds it back 2^(n-1) s, as the lockout gate holds
// back failed logins, up to this; it never locks anything out.
inline constexpr std::chrono::milliseconds kMaxPasswordWait{60'000};

// Thread-safe; the mutex is held for one sweep and lookup, append or removal, never across
// socket input or output.
class SessionTable {
  public:
    // Sweeps expired entries, then tells whether `token` names a live one. Tokens are compared
    // in constant time.
    bool valid(std::string_view token, std::uint64_t now);
    // Sweeps expired entries and appends a session that expires at now + one hour.
    void add(std::string token, std::uint64_t now);
    void remove(std::string_view token);
    // Ends every session (a password change ends those made with the password before it).
    void end_all();
    // How long `token`'s session must still wait before it may try a current password again;
    // zero when it may, or when no session has that token.
    std::chrono::milliseconds password_wait(std::string_view token, SessionClock::time_point now);
    // Counts a wrong current password against `token`'s session and starts its wait.
    void record_wrong_password(std::string_view token, SessionClock::time_point now);
    std::size_t size() const;

  private:
    void sweep(std::uint64_t now);
    StudioSession* find(std::string_view token);  // caller holds mutex_

    mutable std::mutex mutex_;
    std::vector<StudioSession> sessions_;
};

}  // namespace qorkiv
