// KernelAuthGate: per-source failure counting, exponential waits and permanent lockouts.
#include "auth_gate/auth_gate.h"

#include <algorithm>
#include <cstdio>

#include "auth_gate/lockout_store.h"

namespace qorkiv {
namespace {

// Decides for each source whether an authentication attempt may go ahead, must wait or is refused
// for good. A caller asks auth_gate_check before the attempt and reports the outcome afterwards;
// reported failures raise the source's count, from which the next check derives its wait. Once the
// count reaches the maximum the source is locked, and with a data directory set the lockout is
// also written to disk, to be restored by auth_gate_load. The map of entries is guarded by a
// shared mutex, while counts and flags inside an entry change under its shared side through
// atomics and a small mutex of their own.
constexpr std::uint64_t kPurgeEveryChecks = 1000;
constexpr std::chrono::seconds kIdleEntryLifetime{3600};
constexpr std::chrono::seconds kFailingEntryLifetime{86400};

// Fills in the hooks left empty, so the rest of the gate can call now and log without testing
// them.
AuthGateHooks with_defaults(AuthGateHooks hooks) {
    if (!hooks.now) hooks.now = [] { return AuthGateClock::now(); };
    if (!hooks.log) {
        hooks.log = [](std::string_view line) {
            // The newline is joined to the text first, so the line goes out in a single write.
            std::string text(line);
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        };
    }
    return hooks;
}

// The wait after failure n: 1000 ms doubling per failure, the exponent capped at 30.
std::uint64_t delay_after_failures(std::uint64_t failures) {
    // Needs at least one failure, as 0 - 1 would wrap around; callers see to that. Failure 3 gives
    // 1000 << 2 = 4000 ms. The cap keeps the shifted value within 64 bits.
    const std::uint64_t exponent = std::min<std::uint64_t>(failures - 1, 30);
    return KernelAuthGate::kBaseDelayMs << exponent;
}

}  // namespace

KernelAuthGate::KernelAuthGate(std::string data_dir, const LockoutKey& key, AuthGateHooks hooks)
    : data_dir_(std::move(data_dir)), key_(key), hooks_(with_defaults(std::move(hooks))) {}

std::size_t KernelAuthGate::entry_count() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

// The caller holds the mutex, shared or exclusive, and may use the pointer only while it does,
// since a purge destroys entries.
KernelAuthGate::Entry* KernelAuthGate::find(std::string_view source) const {
    const auto it = entries_.find(source);
    return it == entries_.end() ? nullptr : it->second.get();
}

// Needs the exclusive lock. A full map first gives up its entries without failures; if that frees
// no room the result is null, so sources with failures are never pushed out by new ones.
KernelAuthGate::Entry* KernelAuthGate::insert(std::string_view source,
                                              AuthGateClock::time_point now) {
    if (entries_.size() >= kMaxEntries) drop_entries_without_failures();
    if (entries_.size() >= kMaxEntries) return nullptr;
    auto [it, inserted] = entries_.emplace(std::string(source), std::make_unique<Entry>(now));
    return it->second.get();
}

// Takes no lock, because insert calls it with the exclusive one already held.
void KernelAuthGate::drop_entries_without_failures() {
    std::erase_if(entries_, [](const auto& item) {
        return !item.second->locked.load() && item.second->failures.load() == 0;
    });
}

void KernelAuthGate::purge_stale_entries(AuthGateClock::time_point now) {
    // Takes the exclusive lock itself, so a caller must not hold the mutex in any form. The log
    // hook below also runs under it and must not call back into the gate.
    std::unique_lock lock(mutex_);
    const std::size_t removed = std::erase_if(entries_, [now](const auto& item) {
        const Entry& entry = *item.second;
        // Locked entries stay whatever their age: a lockout does not expire.
        if (entry.locked.load()) return false;
        const auto lifetime =
            entry.failures.load() == 0 ? kIdleEntryLifetime : kFailingEntryLifetime;
        return now - entry.first_seen > lifetime;
    });
    if (removed > 0) {
        hooks_.log("[SEC-6] Auth gate cleanup: removed " + std::to_string(removed) +
                   " stale entries (" + std::to_string(entries_.size()) + " remain)");
    }
}

std::optional<std::string> auth_gate_refusal(const AuthGateDecision& decision) {
    switch (decision.verdict) {
        case AuthGateVerdict::Allowed:
            return std::nullopt;
        case AuthGateVerdict::Delayed:
            // Rounds up to whole seconds, so 2001 ms reads as 3 s and a client that waits as told
            // does not come back early.
            return "too many failed attempts; retry in " +
                   std::to_string((decision.delay_ms + 999) / 1000) + " s";
        case AuthGateVerdict::Locked:
            return "too many failed attempts; this address is locked out";
    }
    return std::nullopt;
}

// Runs under the shared lock, with other threads possibly in the same entry, hence the atomics and
// the guard around last_failure.
AuthGateDecision KernelAuthGate::decide(Entry& entry, AuthGateClock::time_point now) {
    if (entry.locked.load()) return {AuthGateVerdict::Locked, 0};
    const std::uint64_t failures = entry.failures.load();
    // Catches an entry whose count has reached the maximum before count_failure has set its flag.
    if (failures >= kMaxAttempts) {
        entry.locked.store(true);
        return {AuthGateVerdict::Locked, 0};
    }
    if (failures == 0) return {AuthGateVerdict::Allowed, 0};
    std::lock_guard guard(entry.last_failure_mutex);
    // The count is raised before the time is stored, so another thread can see a failure with no
    // time yet; the optional must be tested before use.
    if (!entry.last_failure) return {AuthGateVerdict::Allowed, 0};
    const std::chrono::milliseconds delay(delay_after_failures(failures));
    const auto elapsed = now - *entry.last_failure;
    if (elapsed >= delay) return {AuthGateVerdict::Allowed, 0};
    // After 3 failures the delay is 4000 ms; 1500 ms after the last one, 2500 ms remain.
    const auto remaining = std::chrono::floor<std::chrono::milliseconds>(delay - elapsed);
    return {AuthGateVerdict::Delayed, static_cast<std::uint64_t>(remaining.count())};
}

void KernelAuthGate::restore_lockouts() {
    if (data_dir_.empty()) return;
    // The directory is read before the mutex is taken, so no check waits on the disk. Files
    // reported as tampered are logged and lock nobody.
    const LockoutScan scan = scan_lockout_dir(data_dir_, key_);
    for (const std::string& path : scan.tampered_paths) {
        hooks_.log("[SEC-6] WARNING: Tampered lockout file detected: " + path);
    }
    const auto now = hooks_.now();
    std::unique_lock lock(mutex_);
    for (const std::string& source : scan.locked_sources) {
        // operator[] leaves a null pointer for a new source; it is filled before the lock is
        // released, so find never meets an empty slot.
        auto& slot = entries_[source];
        if (!slot) slot = std::make_unique<Entry>(now);
        // The count is set to the maximum, not to the number once written to the file, so decide
        // reaches the same verdict from either field.
        slot->failures.store(kMaxAttempts);
        slot->locked.store(true);
    }
    lock.unlock();
    if (!scan.locked_sources.empty()) {
        hooks_.log("[SEC-6] Restored " + std::to_string(scan.locked_sources.size()) +
                   " permanent lockouts from disk");
    }
}

// Called without the mutex, as it writes to disk. The entry is already locked in memory by then,
// so a failed write is only logged and the lockout holds until the process ends.
void KernelAuthGate::lock_and_persist(std::string_view source, std::uint64_t failures) {
    if (!data_dir_.empty()) {
        const kivdb::Status written =
            write_lockout_file(data_dir_, key_, source, std::to_string(failures));
        if (written) {
            hooks_.log("[SEC-6] Lockout persisted to disk: " + std::string(source));
        } else {
            hooks_.log("[SEC-6] Could not persist lockout of " + std::string(source) + ": " +
                       written.error());
        }
    }
    hooks_.log("[SEC-6] PERMANENT LOCKOUT: source " + std::string(source) + " after " +
               std::to_string(failures) + " failed attempts");
}

std::shared_ptr<KernelAuthGate> auth_gate_load(std::string data_dir, const LockoutKey& key,
                                               AuthGateHooks hooks) {
    auto gate = std::make_shared<KernelAuthGate>(std::move(data_dir), key, std::move(hooks));
    // Restored before the gate is handed out, so no check can run ahead of the saved lockouts.
    gate->restore_lockouts();
    return gate;
}

AuthGateDecision auth_gate_check(KernelAuthGate& gate, std::string_view source) {
    const auto now = gate.hooks_.now();
    // Every 1000th check pays for the purge. It comes before the shared lock below because it
    // needs the exclusive one.
    if (++gate.check_count_ % kPurgeEveryChecks == 0) gate.purge_stale_entries(now);
    {
        std::shared_lock lock(gate.mutex_);
        if (KernelAuthGate::Entry* entry = gate.find(source)) return gate.decide(*entry, now);
    }
    std::unique_lock lock(gate.mutex_);
    // Another thread may have added the source between the two locks, so it is looked up again.
    if (KernelAuthGate::Entry* entry = gate.find(source)) return gate.decide(*entry, now);
    gate.insert(source, now);
    return {AuthGateVerdict::Allowed, 0};
}

// Only reads the flag: it neither counts as a check nor creates an entry, and an unknown source is
// not locked.
bool auth_gate_locked(const KernelAuthGate& gate, std::string_view source) {
    std::shared_lock lock(gate.mutex_);
    const KernelAuthGate::Entry* entry = gate.find(source);
    return entry != nullptr && entry->locked.load();
}

void auth_gate_record_failure(KernelAuthGate& gate, std::string_view source) {
    const auto now = gate.hooks_.now();
    auto count_failure = [&](KernelAuthGate::Entry& entry) {
        // The atomic increment gives each concurrent failure its own number. The result is at
        // least 1, which lets 0 below mean that no entry was found.
        const std::uint64_t failures = ++entry.failures;
        std::lock_guard guard(entry.last_failure_mutex);
        entry.last_failure = now;
        if (failures >= KernelAuthGate::kMaxAttempts) entry.locked.store(true);
        return failures;
    };
    std::uint64_t failures = 0;
    {
        std::shared_lock lock(gate.mutex_);
        if (KernelAuthGate::Entry* entry = gate.find(source)) failures = count_failure(*entry);
    }
    if (failures == 0) {
        // The entry was purged or crowded out since the check: count the failure all the same.
        std::unique_lock lock(gate.mutex_);
        KernelAuthGate::Entry* entry = gate.find(source);
        if (entry == nullptr) entry = gate.insert(source, now);
        if (entry == nullptr) return;
        failures = count_failure(*entry);
    }
    if (failures < KernelAuthGate::kMaxAttempts) {
        gate.hooks_.log("[SEC-6] Auth failure #" + std::to_string(failures) + " from " +
                        std::string(source) + " — next attempt delayed " +
                        std::to_string(delay_after_failures(failures)) + "ms");
        return;
    }
    // Reached with no lock held, at the maximum and again for any failure reported after it.
    gate.lock_and_persist(source, failures);
}

// Only logs: the count and the last failure time stay as they are, so earlier failures still add
// up with later ones.
void auth_gate_record_success(KernelAuthGate& gate, std::string_view source) {
    std::shared_lock lock(gate.mutex_);
    const KernelAuthGate::Entry* entry = gate.find(source);
    if (entry == nullptr) return;
    const std::uint64_t failures = entry->failures.load();
    if (failures > 0) {
        gate.hooks_.log("[SEC-6] Auth success from " + std::string(source) +
                        " (prior failures: " + std::to_string(failures) + ")");
    }
}

// Drops the port, so connections from one host share an entry: "host:5432" gives "host" and
// "[a:b]:5432" gives "a:b". The brackets are handled first because the address inside has colons
// of its own.
std::string source_address(std::string_view peer) {
    if (peer.starts_with('[')) {
        const std::size_t close = peer.find(']');
        if (close != std::string_view::npos) return std::string(peer.substr(1, close - 1));
    }
    const std::size_t colon = peer.rfind(':');
    return std::string(colon == std::string_view::npos ? peer : peer.substr(0, colon));
}

}  // namespace qorkiv
