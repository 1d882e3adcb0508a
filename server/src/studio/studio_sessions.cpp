// The console's browser sessions.
#include "studio/studio_sessions.h"

#include <algorithm>

#include "crypto/constant_time.h"

namespace qorkiv {

namespace {

// Keeps login tokens in one vector behind a mutex and paces wrong passwords per session. Session
// expiry is counted in Unix seconds passed in by the caller, while password waits use the steady
// clock, so setting the system time does not shorten them. Token lookups walk the whole vector
// without stopping at a match.
bool same_token(std::string_view a, std::string_view b) {
    return kivdb::constant_time_equal(kivdb::as_bytes(a), kivdb::as_bytes(b));
}

}  // namespace

// The caller holds mutex_. An entry goes at the very second it expires: one added at 1000 is
// dropped once now is 4600.
void SessionTable::sweep(std::uint64_t now) {
    std::erase_if(sessions_, [now](const StudioSession& s) { return s.expires_at <= now; });
}

bool SessionTable::valid(std::string_view token, std::uint64_t now) {
    std::lock_guard lock(mutex_);
    sweep(now);
    bool found = false;
    for (const StudioSession& session : sessions_) found |= same_token(session.token, token);
    return found;
}

void SessionTable::add(std::string token, std::uint64_t now) {
    std::lock_guard lock(mutex_);
    sweep(now);
    sessions_.push_back({std::move(token), now + kStudioSessionSeconds});
}

void SessionTable::remove(std::string_view token) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_,
                  [token](const StudioSession& s) { return same_token(s.token, token); });
}

void SessionTable::end_all() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

// The pointer leads into sessions_, so it holds only until the lock is released: an append or
// erase may move the entries.
StudioSession* SessionTable::find(std::string_view token) {
    StudioSession* found = nullptr;
    for (StudioSession& session : sessions_) {
        if (same_token(session.token, token)) found = &session;
    }
    return found;
}

std::chrono::milliseconds SessionTable::password_wait(std::string_view token,
                                                      SessionClock::time_point now) {
    std::lock_guard lock(mutex_);
    const StudioSession* session = find(token);
    if (session == nullptr || session->retry_at <= now) return std::chrono::milliseconds{0};
    // Rounded up, so a remainder of 0.4 ms is reported as 1 ms and not as zero, which would mean
    // no wait.
    return std::chrono::ceil<std::chrono::milliseconds>(session->retry_at - now);
}

void SessionTable::record_wrong_password(std::string_view token, SessionClock::time_point now) {
    std::lock_guard lock(mutex_);
    StudioSession* session = find(token);
    if (session == nullptr) return;
    // The count stops where the wait has long reached its cap, so the shift stays in range.
    if (session->wrong_passwords < 16) ++session->wrong_passwords;
    // The count is at least 1 here, so the shift is never negative. The first mistake gives 1 s,
    // the third 4 s, and the seventh 64 s, cut to 60 s.
    const auto wait = std::chrono::milliseconds(1000LL << (session->wrong_passwords - 1));
    session->retry_at = now + std::min(kMaxPasswordWait, wait);
}

std::size_t SessionTable::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace qorkiv
