// KernelAuthGate: slows down, then permanently locks out, client sources that keep failing to
// authenticate on the PostgreSQL door.
//
// One gate per process, shared by every session. Before authenticating, a session reduces the
// peer address with source_address() and asks auth_gate_check(); after the SCRAM exchange it
// calls auth_gate_record_failure() or auth_gate_record_success(). Failure n (1..4) imposes a
// wait of 1000 * 2^(n-1) ms before the next attempt; the fifth locks the source for good and
// writes a MAC-guarded lockout file, restored by auth_gate_load() at the next start. Nothing
// here fails towards the session; every operation is safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "auth_gate/lockout_mac.h"

namespace qorkiv {

enum class AuthGateVerdict : std::uint8_t { Allowed, Delayed, Locked };

struct AuthGateDecision {
    AuthGateVerdict verdict = AuthGateVerdict::Allowed;
    std::uint64_t delay_ms = 0;  // remaining wait when Delayed, else 0
};

using AuthGateClock = std::chrono::steady_clock;

// Where the gate reads time and writes its log lines (one line per call, no line end). The
// defaults are the steady clock and standard error; tests substitute both.
struct AuthGateHooks {
    std::function<AuthGateClock::time_point()> now;
    std::function<void(std::string_view)> log;
};

class KernelAuthGate;

// A gate with the lockouts found under `data_dir` restored (logging each tampered file and the
// restored count). An empty `data_dir` keeps lockouts in memory only. `key` is the MAC key
// (`security.lockout_key`, default kDefaultLockoutKey).
std::shared_ptr<KernelAuthGate> auth_gate_load(std::string data_dir,
                                               const LockoutKey& key = kDefaultLockoutKey,
                                               AuthGateHooks hooks = {});

// Allowed, Delayed (with the remaining milliseconds) or Locked. Registers a source it has not
// seen; every 1000th call first purges stale unlocked entries.
AuthGateDecision auth_gate_check(KernelAuthGate& gate, std::string_view source);

// Whether the source is locked out; registers nothing, so it may be asked on every request.
bool auth_gate_locked(const KernelAuthGate& gate, std::string_view source);

// Counts a failed authentication of a source that auth_gate_check has seen; the fifth locks it
// and persists the lockout (when the gate has a data directory).
void auth_gate_record_failure(KernelAuthGate& gate, std::string_view source);

// Logs a success after earlier failures. Never resets the count or lifts a lock.
void auth_gate_record_success(KernelAuthGate& gate, std::string_view source);

// What every door answers a source the gate turns away, distinct from a wrong password: "too
// many failed attempts; retry in N s" while a delay runs (N whole seconds, rounded up), "too many
// failed attempts; this address is locked out" once locked. Nothing when Allowed.
std::optional<std::string> auth_gate_refusal(const AuthGateDecision& decision);

// The source of a peer address text: the address inside "[...]" for "[v6]:port", else the text
// before the last ':', else the whole text.
std::string source_address(std::string_view peer);

class KernelAuthGate {
  public:
    static constexpr std::uint64_t kMaxAttempts = 5;
    static constexpr std::uint64_t kBaseDelayMs = 1000;
    // Sources without failures are dropped first when this many are tracked, and new sources
    // are then no longer tracked, so a flood of addresses cannot exhaust memory.
    static constexpr std::size_t kMaxEntries = 100000;

    KernelAuthGate(std::string data_dir, const LockoutKey& key, AuthGateHooks hooks);
    KernelAuthGate(const KernelAuthGate&) = delete;
    KernelAuthGate& operator=(const KernelAuthGate&) = delete;

    std::size_t entry_count() const;

  private:
    struct Entry {
        explicit Entry(AuthGateClock::time_point seen) : first_seen(seen) {}
        const AuthGateClock::time_point first_seen;
        std::atomic<std::uint64_t> failures{0};
        std::atomic<bool> locked{false};
        std::mutex last_failure_mutex;  // taken after the map lock
        std::optional<AuthGateClock::time_point> last_failure;
    };

    friend std::shared_ptr<KernelAuthGate> auth_gate_load(std::string, const LockoutKey&,
                                                          AuthGateHooks);
    friend AuthGateDecision auth_gate_check(KernelAuthGate&, std::string_view);
    friend bool auth_gate_locked(const KernelAuthGate&, std::string_view);
    friend void auth_gate_record_failure(KernelAuthGate&, std::string_view);
    friend void auth_gate_record_success(KernelAuthGate&, std::string_view);

    void restore_lockouts();
    void purge_stale_entries(AuthGateClock::time_point now);
    void drop_entries_without_failures();
    Entry* find(std::string_view source) const;  // caller holds mutex_ (either mode)
    AuthGateDecision decide(Entry& entry, AuthGateClock::time_point now);
    Entry* insert(std::string_view source, AuthGateClock::time_point now);  // exclusive mutex_
    void lock_and_persist(std::string_view source, std::uint64_t failures);

    const std::string data_dir_;
    const LockoutKey key_;
    const AuthGateHooks hooks_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
    std::atomic<std::uint64_t> check_count_{0};
};

}  // namespace qorkiv
