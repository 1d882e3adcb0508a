// The console's browser sessions: random tokens that a login hands out as a cookie, each valid
// for one hour, kept in memory only (a restart logs every browser out).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

inline constexpr std::uint64_t kStudioSessionSeconds = 3600;

struct StudioSession {
    std::string token;             // 32 lower-case hex characters
    std::uint64_t expires_at = 0;  // Unix seconds
};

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
    std::size_t size() const;

  private:
    void sweep(std::uint64_t now);

    mutable std::mutex mutex_;
    std::vector<StudioSession> sessions_;
};

}  // namespace qorkiv
