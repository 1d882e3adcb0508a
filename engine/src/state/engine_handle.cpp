// The engine lock, waited for up to the lock timeout; then, for a session, the wait for the
// transactions holding what its statement needs.
#include "state/engine_handle.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "core/brief_lock.h"
#include "core/error_fields.h"
#include "state/session_control_of.h"

namespace kivdb {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting session looks at its stop request.
constexpr std::chrono::milliseconds kStopPoll{50};

std::string busy_message(std::uint64_t timeout) {
    return "Server busy — another query holds the lock. Try again in a moment. (timeout=" +
           std::to_string(timeout) + "s)";
}

// Poisoning refuses nobody here: the lock is still granted, and the flag leads to this line on
// stderr.
void warn_poisoned() { std::fputs("[QORDB] Recovering from poisoned mutex\n", stderr); }

LockNeeds whole_engine(const Engine&) { return LockNeeds{}; }

// PostgreSQL's account of a cycle: who waits for whom, one line per session in it.
std::string deadlock_failure(const std::vector<SessionId>& cycle) {
    std::string detail;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        // The modulo closes the ring: for the cycle {4, 7}, process 4 waits for 7, and the last
        // entry, 7, wraps round to wait for 4.
        const SessionId blocker = cycle[(i + 1) % cycle.size()];
        if (!detail.empty()) detail += "\n";
        detail += "Process " + std::to_string(cycle[i]) + " waits for ShareLock on transaction " +
                  std::to_string(blocker) + "; blocked by process " + std::to_string(blocker) + ".";
    }
    return with_detail(std::string(kDeadlockMessage), detail);
}

}  // namespace

// Takes a lock that is already held. For a session it also moves that session's parked transaction
// into the engine, so the statement finds its own transaction in place; the system session leaves
// the engine's transaction as it is.
EngineHandle::Guard::Guard(std::unique_lock<EngineLock> lock, EngineHandle* handle,
                           SessionId session)
    : lock_(std::move(lock)),
      handle_(handle),
      engine_(handle->engine_.get()),
      session_(session),
      exceptions_at_entry_(std::uncaught_exceptions()) {
    if (session_ != kSystemSession) handle_->unpark(session_);
}

// The moved-from guard no longer owns the lock, so its destructor returns at once, and releasing,
// parking and unlocking happen once, in the guard that ends up with the lock.
EngineHandle::Guard::Guard(Guard&& other) noexcept
    : lock_(std::move(other.lock_)),
      handle_(other.handle_),
      engine_(other.engine_),
      session_(other.session_),
      exceptions_at_entry_(other.exceptions_at_entry_),
      keeps_read_view_(other.keeps_read_view_),
      reads_past_others_(other.reads_past_others_),
      holds_briefly_(other.holds_briefly_),
      reads_at_length_(other.reads_at_length_),
      deadlock_(std::move(other.deadlock_)) {}

EngineHandle::Guard::~Guard() {
    if (!lock_.owns_lock()) return;
    // More exceptions in flight than when the lock was taken: a statement threw while
    // holding the engine, which may now be half-changed.
    if (std::uncaught_exceptions() > exceptions_at_entry_) handle_->poisoned_.store(true);
    // Inside a transaction nothing is committed; outside one the statement may have been a
    // commit, and the next reader makes a view of what it left. The stale view is let go once
    // the lock is free: freeing it is no work for the next statement to wait on.
    std::shared_ptr<Engine> stale;
    if (!keeps_read_view_ && !engine_->transaction.in_transaction) {
        const auto views = lock_briefly_held(handle_->read_view_mutex_);
        stale = std::move(handle_->read_view_);
    }
    bool engine_released = false;
    if (session_ != kSystemSession) {
        // A transaction that ended (or lost its changes) holds nothing any more.
        const TransactionState& open = engine_->transaction;
        // This has to come before park(), which moves the transaction out of the engine and resets
        // it. A lost transaction gives up its locks here although it is still open, and is then
        // parked like any other open one.
        if ((!open.in_transaction || open.lost) && handle_->locks_.release(session_)) {
            handle_->wake_waiters_for(session_);
            engine_released = handle_->whole_engine_holder_.load() == session_;
            // Cleared while the engine lock is still held. await_turn tests the holder under the
            // same lock, so the change cannot slip in between its test and its sleep.
            if (engine_released) handle_->whole_engine_holder_.store(kSystemSession);
        }
        handle_->park(session_);
    }
    lock_.unlock();
    // Notified after the unlock, so that a woken session does not run straight into a lock this
    // thread still holds.
    if (engine_released) handle_->engine_released_.notify_all();
}

// A shared holder leaves the engine's transaction alone: nothing is unparked here and nothing
// parked at the end, since other readers may be inside at the same time.
EngineHandle::ReadGuard::ReadGuard(std::shared_lock<EngineLock> lock, EngineHandle* handle)
    : lock_(std::move(lock)),
      handle_(handle),
      engine_(handle->engine_.get()),
      exceptions_at_entry_(std::uncaught_exceptions()) {}

EngineHandle::ReadGuard::~ReadGuard() {
    if (!lock_.owns_lock()) return;
    if (std::uncaught_exceptions() > exceptions_at_entry_) handle_->poisoned_.store(true);
}

// The later initializers read engine_, so it must be declared before activity_ and session_engine_
// in the class: members are initialised in declaration order, not in the order written here.
EngineHandle::EngineHandle(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)),
      activity_(engine_->activity),
      session_engine_(make_internal_engine(*engine_)) {
    // Replaces the fresh record make_internal_engine left there, so both engines record into the
    // same one.
    session_engine_->activity = activity_;
}

// Without a session control there is nobody to ask, so such a wait ends by its deadline alone.
std::optional<std::string_view> EngineHandle::SessionWaitLimit::stopped() const {
    if (!control || control->stop_requested() == StopRequest::None) return std::nullopt;
    return stop_message(control->stop_requested());
}

// An empty `expired` marks the server's default limit. A session lock timeout replaces that
// default even when it is longer. A statement deadline replaces the default too, but beats a
// session lock timeout only when it comes sooner: with a lock timeout of 5000 ms, a statement
// deadline 2 s away wins and brings its own message, while one 8 s away leaves the 5 s limit
// standing.
EngineHandle::SessionWaitLimit EngineHandle::wait_limit(SessionId session) const {
    const Clock::time_point now = Clock::now();
    SessionWaitLimit limit{now + std::chrono::seconds(lock_timeout_secs_.load()),
                           {},
                           session_control(activity_->sessions, session)};
    if (!limit.control) return limit;
    if (const std::uint64_t lock_ms = limit.control->lock_timeout_ms.load()) {
        limit.deadline = now + std::chrono::milliseconds(lock_ms);
        limit.expired = kLockTimeoutMessage;
    }
    const std::optional<Clock::time_point> statement = limit.control->statement_deadline(now);
    if (statement && (limit.expired.empty() || *statement < limit.deadline)) {
        limit.deadline = *statement;
        limit.expired = kStatementTimeoutMessage;
    }
    return limit;
}

// Call with the engine lock held exclusively. A session with no entry has no open transaction and
// goes on with the empty state the last park() left.
void EngineHandle::unpark(SessionId session) {
    Engine& engine = *engine_;
    const auto parked = engine.parked_transactions.find(session);
    if (parked == engine.parked_transactions.end()) return;
    engine.transaction = std::move(parked->second);
    engine.parked_transactions.erase(parked);
}

void EngineHandle::park(SessionId session) {
    Engine& engine = *engine_;
    const bool open = engine.transaction.in_transaction;
    {
        // The set of open sessions has a small mutex of its own, so in_transaction() and
        // any_transaction_open() can answer without waiting for the engine lock.
        std::lock_guard<std::mutex> hint(open_mutex_);
        if (open) {
            open_sessions_.insert(session);
        } else {
            open_sessions_.erase(session);
        }
    }
    // Closed transactions are not stored, because Engine::any_transaction_open() takes a non-empty
    // map to mean that one is open.
    if (open) engine.parked_transactions[session] = std::move(engine.transaction);
    // The next holder must not inherit this session's state, and a moved-from record is not sure
    // to be empty.
    engine.transaction = TransactionState{};
}

// Answers as of the session's last park(): a transaction begun or ended by a statement still
// running does not show until that statement's guard is let go.
bool EngineHandle::in_transaction(SessionId session) const {
    std::lock_guard<std::mutex> hint(open_mutex_);
    return open_sessions_.count(session) != 0;
}

bool EngineHandle::any_transaction_open() const {
    std::lock_guard<std::mutex> hint(open_mutex_);
    return !open_sessions_.empty();
}

// Call with the engine lock held: sleepers_ points at condition variables on the stacks of waiting
// admit() calls, which enter and remove them under that lock. A waiter without an entry is not
// asleep and needs no signal.
void EngineHandle::wake_waiters_for(SessionId session) {
    for (const SessionId waiter : locks_.stop_waits_for(session)) {
        const auto sleeper = sleepers_.find(waiter);
        if (sleeper != sleepers_.end()) sleeper->second->notify_one();
    }
}

// kSystemSession in the holder field means that no session has the whole engine. The system
// session itself is never held up, nor is the holder by its own grant.
bool EngineHandle::whole_engine_held_by_other(SessionId session) const {
    const SessionId holder = whole_engine_holder_.load();
    return session != kSystemSession && holder != kSystemSession && holder != session;
}

// Turns a held engine lock into the right to run one statement. Each round works out the needs,
// then grants them, gives up or sleeps with the lock let go. On an error return the guard is
// destroyed, which parks the transaction and frees the lock.
Result<EngineHandle::Guard> EngineHandle::admit(Guard guard, TransactionWait wait,
                                                const LockNeedsOf& needs_of,
                                                const SessionWaitLimit& limit) {
    const SessionId session = guard.session_;
    const Clock::time_point look_for_cycle = Clock::now() + kDeadlockTimeout;
    while (true) {
        // Worked out afresh each round, as other sessions may have changed the engine while this
        // one slept.
        const LockNeeds needs = needs_of(guard.engine());
        if (needs.scope == LockScope::Read) {
            // A read at length inside the session's own transaction runs on a view of it, the
            // lock let go (see reads_at_length): it holds the lock briefly too.
            const TransactionState& own = guard.engine().transaction;
            guard.reads_at_length_ =
                needs.reads_beyond_keys && own.in_transaction && !own.aborted();
            guard.holds_briefly_ = !needs.reads_beyond_keys || guard.reads_at_length_;
            // A read never queues behind other transactions; it is told whether it meets their
            // locks, and goes ahead.
            guard.reads_past_others_ = locks_.read_meets_others(session, needs);
            guard.engine().transaction.holds_whole_engine = locks_.holds_engine(session);
            return guard;
        }
        // Looked at before the deadline, so a session whose blockers have just gone is granted its
        // needs even if its time has run out.
        std::vector<SessionId> blockers = locks_.blockers(session, needs);
        if (blockers.empty()) {
            locks_.grant(session, needs);
            guard.holds_briefly_ = needs.scope != LockScope::Engine;
            if (needs.scope == LockScope::Engine) whole_engine_holder_.store(session);
            guard.engine().transaction.holds_whole_engine = locks_.holds_engine(session);
            return guard;
        }
        const std::optional<std::string_view> stopped = limit.stopped();
        const bool expired = Clock::now() >= limit.deadline;
        if (wait == TransactionWait::Refuse || expired || stopped) {
            // The writers queued behind a waiter for the whole engine go on without it.
            if (needs.scope == LockScope::Engine) wake_waiters_for(session);
            if (wait == TransactionWait::Refuse) return Error{std::string(kTransactionBusyMessage)};
            if (stopped) return Error{std::string(*stopped)};
            return Error{
                std::string(limit.expired.empty() ? kTransactionBusyMessage : limit.expired)};
        }
        const bool cycle_due = Clock::now() >= look_for_cycle;
        // The wait is entered before the search, so that a cycle closed by this very wait can be
        // found. Searching starts once kDeadlockTimeout has passed and is repeated in later
        // rounds, since a cycle may form afterwards.
        locks_.waiting(session, std::move(blockers), needs.scope);
        if (cycle_due) {
            if (std::optional<std::vector<SessionId>> cycle = locks_.deadlock_through(session)) {
                // Whoever queued behind this session looks again: it may hold nothing to let go.
                wake_waiters_for(session);
                locks_.done_waiting(session);
                // A deadlock comes back as a guard, not an Error: the caller still holds the
                // engine with the session's transaction in place, was granted nothing, and must
                // look at deadlock_ before running the statement.
                guard.deadlock_ = deadlock_failure(*cycle);
                return guard;
            }
        }
        // The sleep lets go of the engine lock and other sessions then use the engine's
        // transaction slot, so this one's state has to leave it first and come back after waking.
        park(session);
        std::condition_variable_any woken;
        sleepers_[session] = &woken;
        // Woken at least every kStopPoll to see a stop request.
        const Clock::time_point until = std::min({limit.deadline, Clock::now() + kStopPoll,
                                                  cycle_due ? limit.deadline : look_for_cycle});
        // Returns with the engine lock held again, which the clean-up below relies on. A wake-up
        // for no reason does no harm: the loop tests everything anew.
        woken.wait_until(guard.lock_, until);
        sleepers_.erase(session);
        unpark(session);
        locks_.done_waiting(session);
    }
}

// Never waits. As the system session, the guard neither unparks a transaction nor parks one
// afterwards.
Result<EngineHandle::Guard> EngineHandle::try_lock_database() {
    std::unique_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return Error{"WouldBlock"};
    return Guard(std::move(lock), this, kSystemSession);
}

// Waits without a deadline and skips admit(), so the end of a transaction is not held up by other
// sessions' transaction locks. The whole-engine mark that admit() would have set is therefore set
// here.
EngineHandle::Guard EngineHandle::lock_for_transaction_end(SessionId session) {
    Guard guard(std::unique_lock<EngineLock>(mutex_), this, session);
    guard.engine().transaction.holds_whole_engine = locks_.holds_engine(session);
    return guard;
}

Result<EngineHandle::Guard> EngineHandle::lock_for_log_write() {
    const std::uint64_t timeout = lock_timeout_secs_.load();
    if (!mutex_.try_lock_urgently_for(std::chrono::seconds(timeout))) {
        return Error{busy_message(timeout)};
    }
    // The timed call above already took the mutex; adopt_lock hands that ownership over, where
    // locking again would block this thread on itself.
    return Guard(std::unique_lock<EngineLock>(mutex_, std::adopt_lock), this, kSystemSession);
}

// Gets the engine lock alone; transaction locks are admit()'s business. The free lock is tried
// first, so an uncontended call succeeds even when its deadline has passed.
Result<EngineHandle::Guard> EngineHandle::acquire(SessionId session,
                                                  const SessionWaitLimit& limit) {
    std::unique_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        if (poisoned_.load()) warn_poisoned();
        return Guard(std::move(lock), this, session);
    }
    // In slices, so that a stop request ends the wait within one.
    while (!lock.try_lock_until(std::min(limit.deadline, Clock::now() + kStopPoll))) {
        if (const std::optional<std::string_view> stopped = limit.stopped()) {
            return Error{std::string(*stopped)};
        }
        if (Clock::now() >= limit.deadline) {
            // An empty `expired` means the server's default ran out, and that message names the
            // configured seconds.
            return Error{limit.expired.empty() ? busy_message(lock_timeout_secs_.load())
                                               : std::string(limit.expired)};
        }
    }
    return Guard(std::move(lock), this, session);
}

Result<EngineHandle::ReadGuard> EngineHandle::read_lock_database() {
    const std::uint64_t timeout = lock_timeout_secs_.load();
    std::shared_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        if (poisoned_.load()) warn_poisoned();
    } else if (!lock.try_lock_for(std::chrono::seconds(timeout))) {
        return Error{busy_message(timeout)};
    }
    // Transactions open and end only under the exclusive lock, so this holds still meanwhile.
    if (engine_->any_transaction_open()) return Error{std::string(kTransactionBusyMessage)};
    return ReadGuard(std::move(lock), this);
}

// Unlike read_lock_database(), this does not refuse when transactions are open; whoever builds the
// view has to deal with their uncommitted changes.
Result<EngineHandle::ReadGuard> EngineHandle::lock_for_read_view(Clock::time_point until) {
    std::shared_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() && !lock.try_lock_until(until)) {
        return Error{busy_message(lock_timeout_secs_.load())};
    }
    return ReadGuard(std::move(lock), this);
}

// Hands out a share of the view, so a reader can finish on it after a guard has dropped it from
// the handle.
std::shared_ptr<Engine> EngineHandle::read_view() const {
    const auto views = lock_briefly_held(read_view_mutex_);
    return read_view_;
}

// The guard parameter makes the caller show that it holds the lock shared: no exclusive holder can
// then change the engine between building the view and publishing it.
void EngineHandle::publish_read_view(const ReadGuard& proof, std::shared_ptr<Engine> view) {
    (void)proof;
    std::lock_guard<std::mutex> views(read_view_mutex_);
    read_view_ = std::move(view);
}

// Runs under the exclusive lock before the statement has changed anything, so readers have a
// committed state to use during a long hold. A view already there is kept, and a null result
// publishes nothing.
void EngineHandle::publish_before_long_hold() {
    if (read_view()) return;
    std::shared_ptr<Engine> view = make_committed_read_view(*engine_);
    if (!view) return;
    // No view was published and none can be meanwhile (readers make theirs under the lock
    // shared): nothing is freed under the small lock.
    const auto views = lock_briefly_held(read_view_mutex_);
    read_view_ = std::move(view);
}

Result<EngineHandle::Guard> EngineHandle::lock_database(SessionId session, TransactionWait wait) {
    return lock_for_statement(session, wait, whole_engine);
}

Result<EngineHandle::Guard> EngineHandle::lock_for_statement(SessionId session,
                                                             TransactionWait wait,
                                                             const LockNeedsOf& needs_of) {
    // Fixed once, so the wait for the engine lock and the wait for other transactions share one
    // deadline instead of getting a full timeout each.
    const SessionWaitLimit limit = wait_limit(session);
    auto guard = acquire(session, limit);
    if (!guard || session == kSystemSession) return guard;
    Result<Guard> admitted = admit(std::move(*guard), wait, needs_of, limit);
    // Brief holders skip the cost of building a view, and so does a guard returned for a deadlock,
    // which was granted nothing.
    if (admitted && !admitted->holds_briefly_ && admitted->deadlock_.empty()) {
        publish_before_long_hold();
    }
    return admitted;
}

// With no session control the wait ignores stop requests, and running out of time gives the
// transaction-busy message.
Status EngineHandle::await_transaction_turn(SessionId session, Clock::time_point deadline) {
    return await_turn(session, SessionWaitLimit{deadline, {}, nullptr});
}

Status EngineHandle::await_transaction_turn(SessionId session) {
    // Tested first so that the usual case, with nobody in the way, skips the session lookup in
    // wait_limit().
    if (!whole_engine_held_by_other(session)) return ok_status();
    return await_turn(session, wait_limit(session));
}

// Success reserves nothing: the lock is let go on return and another session may take the whole
// engine next, so the caller still has to go through the normal locking.
Status EngineHandle::await_turn(SessionId session, const SessionWaitLimit& limit) {
    if (!whole_engine_held_by_other(session)) return ok_status();
    std::unique_lock<EngineLock> lock(mutex_);
    while (whole_engine_held_by_other(session)) {
        if (const std::optional<std::string_view> stopped = limit.stopped()) {
            return Error{std::string(*stopped)};
        }
        // A wait that times out may merely have reached the end of its kStopPoll slice, so the
        // deadline is checked as well. The holder is then tested once more, in case it let go at
        // the last moment.
        const bool timed_out =
            engine_released_.wait_until(lock, std::min(limit.deadline, Clock::now() + kStopPoll)) ==
                std::cv_status::timeout &&
            Clock::now() >= limit.deadline;
        if (timed_out && whole_engine_held_by_other(session)) {
            return Error{
                std::string(limit.expired.empty() ? kTransactionBusyMessage : limit.expired)};
        }
    }
    return ok_status();
}

// The value has a lock of its own, so reading or setting it does not wait for a running statement.
double EngineHandle::speed_points() const {
    std::shared_lock<std::shared_mutex> lock(speed_points_mutex_);
    return speed_points_;
}

void EngineHandle::set_speed_points(double points) {
    std::unique_lock<std::shared_mutex> lock(speed_points_mutex_);
    speed_points_ = points;
}

}  // namespace kivdb
