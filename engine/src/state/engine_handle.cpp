// The engine lock: a reader-writer lock waited for (blocked) up to the lock timeout (a sleeping
// back-off would hand the lock over late and leave cores idle); then, for a session, the wait
// for another session's transaction to end.
#include "state/engine_handle.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "core/brief_lock.h"
#include "state/spin_wait.h"

namespace kivdb {

namespace {

using Clock = std::chrono::steady_clock;

std::string busy_message(std::uint64_t timeout) {
    return "Server busy — another query holds the lock. Try again in a moment. (timeout=" +
           std::to_string(timeout) + "s)";
}

void warn_poisoned() { std::fputs("[QORDB] Recovering from poisoned mutex\n", stderr); }

// How long the successor polls for the end of the open transaction (a transaction of a few
// short statements ends well within it) and for the lock its owner is about to release.
constexpr std::chrono::microseconds kTurnPoll{1000};
constexpr std::chrono::microseconds kLockPoll{50};

}  // namespace

EngineHandle::Guard::Guard(std::unique_lock<EngineLock> lock, EngineHandle* handle,
                           SessionId session)
    : lock_(std::move(lock)),
      handle_(handle),
      engine_(handle->engine_.get()),
      session_(session),
      exceptions_at_entry_(std::uncaught_exceptions()) {}

EngineHandle::Guard::Guard(Guard&& other) noexcept
    : lock_(std::move(other.lock_)),
      handle_(other.handle_),
      engine_(other.engine_),
      session_(other.session_),
      exceptions_at_entry_(other.exceptions_at_entry_),
      keeps_read_view_(other.keeps_read_view_) {}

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
    const bool wake = handle_->note_transaction(*engine_, session_);
    // The waiter is woken once the lock is free: woken under it, it would only find the lock
    // taken and go back to sleep on it, a second thread switch before the engine is handed on.
    lock_.unlock();
    if (wake) handle_->transaction_ended_.notify_one();
}

EngineHandle::ReadGuard::ReadGuard(std::shared_lock<EngineLock> lock, EngineHandle* handle)
    : lock_(std::move(lock)),
      handle_(handle),
      engine_(handle->engine_.get()),
      exceptions_at_entry_(std::uncaught_exceptions()) {}

EngineHandle::ReadGuard::~ReadGuard() {
    if (!lock_.owns_lock()) return;
    if (std::uncaught_exceptions() > exceptions_at_entry_) handle_->poisoned_.store(true);
}

EngineHandle::EngineHandle(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Waking every waiter when a transaction ends would have all of them fight for the lock and
// all but one go back to sleep. One is woken instead, and whoever leaves the engine with no
// transaction open passes the turn on to the next, until one opens a transaction again. Each
// wake-up of the next owner lengthens every wait, so while a transaction is open one waiter
// polls for its end instead of sleeping (the successor); when it takes its turn and opens a
// transaction in turn, a sleeper is woken to poll for the end of that one. Polling pays only
// while transactions end within its budget: on a busy machine (readers beside the writers, other
// work) they stay open longer, and a poller that cannot outlast them only takes cores and the
// engine lock from the owner's statements, so the waiters then sleep until woken.
bool EngineHandle::note_transaction(const Engine& engine, SessionId session) {
    if (engine.transaction.in_transaction) {
        if (owner_.load() != kSystemSession) return false;
        owner_.store(session);
        opened_at_ = Clock::now();
        return waiting_ > 0 && !successor_polling_ && polling_pays();
    }
    if (owner_.load() != kSystemSession) {
        const auto open = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                                 opened_at_);
        typical_open_us_ = (3 * typical_open_us_ + open.count()) / 4;
    }
    owner_.store(kSystemSession);
    return waiting_ > 0 && !successor_polling_;
}

bool EngineHandle::polling_pays() const {
    return spinning_pays() && typical_open_us_ <= kTurnPoll.count();
}

bool EngineHandle::wait_for_turn(std::unique_lock<EngineLock>& lock, SessionId session,
                                 Clock::time_point deadline) {
    // A waiter polls once per wake-up at most: past its budget it sleeps until woken.
    bool may_poll = true;
    while (blocked_by_transaction(session)) {
        if (Clock::now() >= deadline) return false;
        if (may_poll && !successor_polling_ && polling_pays()) {
            may_poll = false;
            poll_for_turn(lock, session, deadline);
            continue;
        }
        ++waiting_;
        transaction_ended_.wait_until(lock, deadline);
        --waiting_;
        may_poll = true;
    }
    return true;
}

void EngineHandle::poll_for_turn(std::unique_lock<EngineLock>& lock, SessionId session,
                                 Clock::time_point deadline) {
    successor_polling_ = true;
    lock.unlock();
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    spin_until([&] { return !blocked_by_transaction(session); }, std::min(kTurnPoll, left));
    // The ending owner lets the lock go right after it says so.
    if (!spin_until([&] { return lock.try_lock(); }, kLockPoll)) lock.lock();
    successor_polling_ = false;
}

bool EngineHandle::blocked_by_transaction(SessionId session) const {
    const SessionId owner = owner_.load();
    return session != kSystemSession && owner != kSystemSession && owner != session;
}

Result<EngineHandle::Guard> EngineHandle::try_lock_database() {
    std::unique_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return Error{"WouldBlock"};
    return Guard(std::move(lock), this, kSystemSession);
}

Result<EngineHandle::Guard> EngineHandle::acquire(SessionId session) {
    const std::uint64_t timeout = lock_timeout_secs_.load();
    std::unique_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        if (poisoned_.load()) warn_poisoned();
        return Guard(std::move(lock), this, session);
    }
    if (!lock.try_lock_for(std::chrono::seconds(timeout))) return Error{busy_message(timeout)};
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
    // owner_ changes only under the exclusive lock, so it holds still while this one is held.
    if (owner_.load() != kSystemSession) return Error{std::string(kTransactionBusyMessage)};
    return ReadGuard(std::move(lock), this);
}

Result<EngineHandle::ReadGuard> EngineHandle::lock_for_read_view() {
    const std::uint64_t timeout = lock_timeout_secs_.load();
    std::shared_lock<EngineLock> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() && !lock.try_lock_for(std::chrono::seconds(timeout))) {
        return Error{busy_message(timeout)};
    }
    return ReadGuard(std::move(lock), this);
}

std::shared_ptr<Engine> EngineHandle::read_view() const {
    const auto views = lock_briefly_held(read_view_mutex_);
    return read_view_;
}

void EngineHandle::publish_read_view(const ReadGuard& proof, std::shared_ptr<Engine> view) {
    (void)proof;
    std::lock_guard<std::mutex> views(read_view_mutex_);
    read_view_ = std::move(view);
}

Result<EngineHandle::Guard> EngineHandle::lock_database(SessionId session, TransactionWait wait) {
    const auto deadline = Clock::now() + std::chrono::seconds(lock_timeout_secs_.load());
    auto guard = acquire(session);
    if (!guard || !blocked_by_transaction(session)) return guard;
    if (wait == TransactionWait::Refuse) return Error{std::string(kTransactionBusyMessage)};
    if (!wait_for_turn(guard->lock_, session, deadline)) {
        return Error{std::string(kTransactionBusyMessage)};
    }
    return guard;
}

Status EngineHandle::await_transaction_turn(SessionId session, Clock::time_point deadline) {
    if (!blocked_by_transaction(session)) return ok_status();
    std::unique_lock<EngineLock> lock(mutex_);
    if (!wait_for_turn(lock, session, deadline)) {
        return Error{std::string(kTransactionBusyMessage)};
    }
    // The statement runs later under a lock of its own, which may fail before it could pass
    // the turn on: the next waiter is woken now, once the lock is free.
    const bool wake = waiting_ > 0 && !successor_polling_;
    lock.unlock();
    if (wake) transaction_ended_.notify_one();
    return ok_status();
}

double EngineHandle::speed_points() const {
    std::shared_lock<std::shared_mutex> lock(speed_points_mutex_);
    return speed_points_;
}

void EngineHandle::set_speed_points(double points) {
    std::unique_lock<std::shared_mutex> lock(speed_points_mutex_);
    speed_points_ = points;
}

}  // namespace kivdb
