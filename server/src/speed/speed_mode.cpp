// Speed mode: its commands, its state and the reads its workers answer.
#include "speed/speed_mode.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "core/text_util.h"
#include "main/host_probe.h"
#include "persistence/engine_persistence.h"
#include "persistence/system_probe.h"
#include "speed/speed_points.h"
#include "speed/speed_routing.h"
#include "speed/speed_worker.h"
#include "state/engine.h"

namespace qorkiv {

namespace {

// Memory is divided by this in whole numbers, so 1 GiB gives 4 points and 700 MiB gives 2.
constexpr std::uint64_t kPointBytes = 268435456;  // one proven point per 256 MiB
// Used when the memory probe returns 0. It is worth 4 points, so an unknown memory size does not
// by itself keep speed mode off.
constexpr std::uint64_t kFallbackMemory = 1073741824;
// The limit for one wait: a routed read's for its reply, and disable's for each worker's drain
// reply.
constexpr auto kWorkerTimeout = std::chrono::seconds(30);

// A slot starts Active in enable and turns Draining in disable, once no routed read can reach it.
// route_read tests for Active before it uses the chosen slot.
enum class SlotState : std::uint8_t { Active = 0, Draining = 1, Failed = 2, Standby = 3 };

// Failed leaves the switch and shares the last return, so a value outside the four names also gets
// a text instead of running off the end.
std::string_view slot_state_text(SlotState state) {
    switch (state) {
        case SlotState::Active:
            return "Active";
        case SlotState::Draining:
            return "Draining";
        case SlotState::Standby:
            return "Standby";
        case SlotState::Failed:
            break;
    }
    return "Failed";
}

// What the workers' copies were taken from: the log position and the change count.
struct SeedMark {
    std::uint64_t lsn = 0;
    // The value of changes_ at the copy. It is compared for equality, so one counted statement is
    // enough to make the copies stale.
    std::uint64_t changes = 0;
    bool valid = false;  // false: taken inside a transaction, never current
};

}  // namespace

// A slot's index is also its worker's number and the index of its range and of its copy in a
// re-seed, so the order of the slots must not change.
struct SpeedWorkerSlot {
    std::unique_ptr<SpeedWorker> worker;
    // The same range as SpeedState::ranges at this index. Status prints this one, and routing
    // searches the other.
    HashRange range;
    SlotState state = SlotState::Active;
};

// Everything Gear 2 owns. The coordinator's callback keeps a raw pointer to it, and members are
// destroyed in reverse order, seed_mutex before coordinator, so the coordinator must be stopped
// before a state in use is destroyed.
struct SpeedState {
    std::vector<SpeedWorkerSlot> workers;
    std::vector<HashRange> ranges;
    std::unique_ptr<SpeedCoordinator> coordinator;
    std::uint64_t cores = 0;
    std::uint64_t memory = 0;
    // The smaller of the cores and the memory's points: 8 cores with 1 GiB give 4.
    double proven = 0;
    std::chrono::steady_clock::time_point started;
    // Atomic because routed reads share the gear lock and can take their turns at the same moment.
    std::atomic<std::uint64_t> round_robin{0};
    bool active = true;
    // The mark of the copies the workers serve; posted copies and the mark change together.
    std::mutex seed_mutex;
    SeedMark seeded;
};

namespace {

// The superuser test of enable and disable: the current user is exactly "admin".
std::optional<kivdb::QueryResult> refuse_unless_admin(kivdb::EngineHandle& handle,
                                                      kivdb::SessionId session,
                                                      std::string_view action) {
    // The guard ends with this function, before the caller takes the gear lock. Holding it longer
    // would reverse the lock order and could deadlock with an enable that has the gear lock and
    // wants the engine.
    auto guard = handle.lock_database(session);
    if (!guard) return kivdb::QueryResult::error(guard.error(), "55P03");
    if (guard->engine().current_user == "admin") return std::nullopt;
    return kivdb::QueryResult::error(
        "VELTRA: only superuser can " + std::string(action) + " Veltra Speed", "42501");
}

// Copies for `count` workers and the mark they were taken at, under one engine lock hold.
SeedMark take_copies(kivdb::Engine& engine, std::uint64_t changes, std::size_t count,
                     std::vector<std::unique_ptr<kivdb::Engine>>& copies) {
    for (std::size_t i = 0; i < count; ++i) copies.push_back(copy_for_reads(engine));
    // Copies taken inside a transaction could hold changes that are later rolled back, so their
    // mark is invalid and no read is served from them until a re-seed succeeds.
    return {kivdb::logged_through(engine), changes, !engine.transaction.in_transaction};
}

std::string whole_mib(std::uint64_t bytes) { return std::to_string(bytes / 1048576); }

}  // namespace

SpeedMode::SpeedMode(std::shared_ptr<kivdb::EngineHandle> handle) : handle_(std::move(handle)) {}

// The exclusive lock waits for routed reads to finish before the state is taken out. The
// coordinator is stopped before the state is destroyed, because its callback uses both the state
// and this object.
SpeedMode::~SpeedMode() {
    std::unique_ptr<SpeedState> state;
    {
        std::unique_lock gear(gear2_);
        state = std::move(state_);
    }
    if (state) state->coordinator->stop();
}

// Speed commands are tested first in either gear, since ENABLE has to work while on_ is false.
std::optional<kivdb::QueryResult> SpeedMode::answer(std::string_view sql,
                                                    kivdb::SessionId session) {
    if (const std::optional<SpeedCommand> command = speed_command(sql)) {
        switch (*command) {
            case SpeedCommand::Enable:
                return enable(session);
            case SpeedCommand::Disable:
                return disable(session);
            case SpeedCommand::Status:
                return status();
            case SpeedCommand::SetPoints:
                return set_speed_points(*handle_, session, sql);
            case SpeedCommand::ResetPoints:
                return reset_speed_points(*handle_, session);
            case SpeedCommand::ShowPoints:
                return show_speed_points(*handle_);
        }
    }
    // In Gear 1 nothing is routed and every statement counts as a change: no text test.
    if (!on_.load() || !is_worker_read(sql)) {
        // Counting before the run makes existing copies stale at once, and after_plain counts
        // again for copies taken while the statement ran. From 5, this gives 6; a copy taken now
        // is marked 6, and the second count of 7 makes it stale.
        changes_.fetch_add(1);
        return std::nullopt;
    }
    // A worker read is not counted even when it falls back to the shared engine, so the copies
    // stay current.
    return route_read(sql, session);
}

void SpeedMode::after_plain(std::string_view sql, kivdb::QueryResult& result) {
    if (!on_.load() || !is_worker_read(sql)) changes_.fetch_add(1);
    // The semicolons are removed before the second trim, so "SHOW ALL ;" matches too.
    std::string_view key = kivdb::trim(sql);
    while (key.ends_with(';')) key.remove_suffix(1);
    if (!result.ok || !kivdb::iequals_ascii(kivdb::trim(key), "SHOW ALL")) return;
    std::string gear = "1 (Legacy)";
    // Only tries the lock, so SHOW ALL does not wait for an ENABLE or DISABLE in progress. When
    // the try fails, the row reads Gear 1.
    if (std::shared_lock<std::shared_mutex> probe(gear2_, std::try_to_lock); probe && state_) {
        gear = "2 (Veltra Speed)";
    }
    result.rows.push_back({"veltra_points", fixed_decimals(handle_->speed_points(), 1)});
    result.rows.push_back({"veltra_gear", gear});
    // Written again because two rows were added: 40 rows become "SHOW 42".
    result.message = "SHOW " + std::to_string(result.rows.size());
}

std::optional<kivdb::QueryResult> SpeedMode::route_read(std::string_view sql,
                                                        kivdb::SessionId session) {
    // A read never waits for ENABLE or DISABLE: they may be waiting for the engine lock behind
    // a transaction whose owner's next statement is this read.
    std::shared_lock gear(gear2_, std::try_to_lock);
    // answer read on_ without the lock, so a DISABLE may have emptied state_ since then and it has
    // to be tested again here.
    if (!gear || !state_ || !state_->active || state_->workers.empty()) return std::nullopt;
    SpeedState& state = *state_;
    // A stale copy costs this read only its speed: it runs on the shared engine, and a later read
    // can find fresh copies.
    if (!copies_current(state, session)) {
        state.coordinator->request_reseed();
        return std::nullopt;
    }
    std::size_t chosen = 0;
    if (const std::optional<std::string> key = extract_routing_key(sql)) {
        // The key spreads load, not data, as the copies all come from the same engine. With two
        // workers, slot 40000 lies in 32768-65535 and goes to worker 1.
        chosen = worker_for_slot(state.ranges, routing_slot(*key));
    } else {
        // Three workers are taken as 0, 1, 2, 0. The emptiness test above keeps the divisor from
        // being zero.
        chosen = state.round_robin.fetch_add(1) % state.workers.size();
    }
    if (state.workers[chosen].state != SlotState::Active) chosen = 0;
    const std::shared_ptr<SpeedReply> reply = state.workers[chosen].worker->ask(std::string(sql));
    if (!reply) return std::nullopt;
    bool abandoned = false;
    std::optional<kivdb::QueryResult> answered = reply->wait(kWorkerTimeout, abandoned);
    // A timeout is reported to the client and does not fall back, so a slow read is not started
    // again on the shared engine.
    if (!answered) return kivdb::QueryResult::error("VELTRA: worker query timeout (30s)");
    // A read the copy cannot answer (a view of a routine, a sequence) is the shared engine's.
    if (!answered->ok) return std::nullopt;
    return answered;
}

bool SpeedMode::copies_current(SpeedState& state, kivdb::SessionId session) {
    SeedMark seeded;
    {
        std::lock_guard lock(state.seed_mutex);
        seeded = state.seeded;
    }
    if (!seeded.valid) return false;
    // Refuse is passed because this read holds the gear lock shared: waiting behind an open
    // transaction would also hold up ENABLE and DISABLE. A refusal counts as not current.
    auto guard = handle_->lock_database(session, kivdb::TransactionWait::Refuse);
    if (!guard) return false;
    const kivdb::Engine& engine = guard->engine();
    // The log position and the count must both match. With a mark of 5 changes, one plain write
    // raises the count to 6 before it runs, and the copies are refused.
    return !engine.transaction.in_transaction && kivdb::logged_through(engine) == seeded.lsn &&
           changes_.load() == seeded.changes;
}

// Runs as the coordinator's callback without the gear lock. The state outlives it because disable
// and the destructor stop the coordinator first.
void SpeedMode::reseed(SpeedState& state) {
    std::vector<std::unique_ptr<kivdb::Engine>> copies;
    SeedMark mark;
    {
        auto guard = handle_->lock_database();
        // The old copies and their mark stay as they are, and the next stale read asks for a
        // re-seed again.
        if (!guard || guard->engine().transaction.in_transaction) return;
        mark = take_copies(guard->engine(), changes_.load(), state.workers.size(), copies);
    }
    // Taken after the engine lock is released, so handing over the copies does not hold up the
    // shared engine.
    std::lock_guard lock(state.seed_mutex);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // One mark covers all the workers, so a single copy not taken over makes it invalid for
        // all of them.
        if (!state.workers[i].worker->reseed(std::move(copies[i]))) mark.valid = false;
    }
    state.seeded = mark;
}

// state_ is filled only after every worker and the coordinator have started. A failure before that
// drops the local state and leaves Gear 1 as it was.
kivdb::QueryResult SpeedMode::enable(kivdb::SessionId session) {
    if (auto refused = refuse_unless_admin(*handle_, session, "enable")) return *refused;
    std::unique_lock gear(gear2_);
    if (state_) return kivdb::QueryResult::error("VELTRA: already in Gear 2 (Veltra Speed)");
    auto state = std::make_unique<SpeedState>();
    // A probe result of 0 counts as one core, which is below the 2 points needed.
    state->cores = std::max<std::uint64_t>(available_cores(), 1);
    const std::uint64_t memory = kivdb::total_memory_bytes();
    state->memory = memory == 0 ? kFallbackMemory : memory;
    state->started = std::chrono::steady_clock::now();
    state->proven = static_cast<double>(std::min(state->cores, state->memory / kPointBytes));
    // The veltra_points setting can lower the proven points but not raise them: 8 proven with a
    // setting of 3.5 gives a budget of 3.5 and 3 workers.
    const double budget = std::min(state->proven, handle_->speed_points());
    if (budget < 2.0) {
        return kivdb::QueryResult::error("VELTRA: insufficient resources for Gear 2. PAO proven: " +
                                         fixed_decimals(state->proven, 1) + ", need >= 2.0");
    }
    const auto workers = static_cast<std::size_t>(budget);
    std::vector<std::unique_ptr<kivdb::Engine>> copies;
    {
        auto guard = handle_->lock_database(session);
        if (!guard) return kivdb::QueryResult::error(guard.error(), "55P03");
        // No seed_mutex is needed yet, since no other thread can see this state.
        state->seeded = take_copies(guard->engine(), changes_.load(), workers, copies);
    }
    state->ranges = worker_ranges(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        auto worker = SpeedWorker::start(static_cast<std::uint32_t>(i), std::move(copies[i]));
        if (!worker) {
            return kivdb::QueryResult::error("VELTRA: failed to spawn worker " + std::to_string(i) +
                                             ": " + worker.error());
        }
        state->workers.push_back({std::move(*worker), state->ranges[i], SlotState::Active});
    }
    // Moving the unique_ptr into state_ leaves the object where it is, so this pointer stays valid
    // for the coordinator.
    SpeedState* raw = state.get();
    auto coordinator = SpeedCoordinator::start([this, raw] { reseed(*raw); });
    if (!coordinator) {
        return kivdb::QueryResult::error("VELTRA: failed to spawn coordinator: " +
                                         coordinator.error());
    }
    state->coordinator = std::move(*coordinator);
    state_ = std::move(state);
    // Until this store, every plain statement is counted, so a write that ran after the copies
    // were taken still makes them stale.
    on_.store(true);
    return kivdb::QueryResult::command(
        "VELTRA SPEED ENABLED — Gear 2 active. Workers: " + std::to_string(workers) +
        ", PAO cores: " + std::to_string(state_->cores) + ", RAM: " + whole_mib(state_->memory) +
        " MB, proven points: " + fixed_decimals(state_->proven, 1));
}

kivdb::QueryResult SpeedMode::disable(kivdb::SessionId session) {
    if (auto refused = refuse_unless_admin(*handle_, session, "disable")) return *refused;
    std::unique_ptr<SpeedState> state;
    {
        std::unique_lock gear(gear2_);
        if (!state_) return kivdb::QueryResult::error("VELTRA: already in Gear 1 (Legacy)");
        // From here reads find no state and a second DISABLE gets the Gear 1 error, while the old
        // workers are still being joined.
        state = std::move(state_);
        on_.store(false);
    }
    // The slot is empty and no routed read is in flight (they hold the gear lock shared), so
    // the threads are joined without it; a re-seed in hand finishes first.
    state->coordinator->stop();
    std::uint64_t drained = 0;
    for (auto& slot : state->workers) {
        slot.state = SlotState::Draining;
        if (const auto reply = slot.worker->ask(std::string(kDrainText))) {
            bool abandoned = false;
            // A timeout or an error adds no rows, and the worker is joined all the same. The waits
            // follow one another, so three silent workers can take 90 seconds.
            if (auto answer = reply->wait(kWorkerTimeout, abandoned); answer && answer->ok) {
                drained += answer->rows.size();
            }
        }
        slot.worker->join();
    }
    return kivdb::QueryResult::command("VELTRA SPEED DISABLED — returned to Gear 1. " +
                                       std::to_string(state->workers.size()) + " workers joined, " +
                                       std::to_string(drained) + " rows drained.");
}

kivdb::QueryResult SpeedMode::status() {
    // Waits for the lock, as status has no plain path to fall back on. Holding it keeps the state
    // in place until the rows are built.
    std::shared_lock gear(gear2_);
    if (!state_) {
        return parameter_rows({{"gear", "1 (Legacy)"},
                               {"workers", "0"},
                               {"status", "Gear 1 — single engine + turbo fast path"}},
                              "SHOW 3");
    }
    const SpeedState& state = *state_;
    std::size_t active = 0;
    for (const auto& slot : state.workers) active += slot.state == SlotState::Active ? 1 : 0;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - state.started);
    std::vector<kivdb::ResultRow> rows{{"gear", "2 (Veltra Speed)"},
                                       {"workers_active", std::to_string(active)},
                                       {"workers_total", std::to_string(state.workers.size())},
                                       {"worker_b", "none"},
                                       {"pao_cpu_cores", std::to_string(state.cores)},
                                       {"pao_ram_mb", whole_mib(state.memory)},
                                       {"pao_proven_points", fixed_decimals(state.proven, 1)},
                                       {"pao_age_secs", std::to_string(age.count())}};
    for (std::size_t i = 0; i < state.workers.size(); ++i) {
        const SpeedWorkerSlot& slot = state.workers[i];
        rows.push_back({"worker_" + std::to_string(i),
                        "hash [" + std::to_string(slot.range.start) + "-" +
                            std::to_string(slot.range.end) +
                            "] state=" + std::string(slot_state_text(slot.state))});
    }
    // Counted before the move: arguments are evaluated in no fixed order, so a count inside the
    // call could see an emptied vector.
    std::string tag = "SHOW " + std::to_string(rows.size());
    return parameter_rows(std::move(rows), std::move(tag));
}

}  // namespace qorkiv
