// EngineHandle: the shared handle that owns the Engine behind its one reader-writer lock.
//
// Every door and background thread reaches the engine only through lock_database,
// try_lock_database or read_lock_database; the guard they return is the only way to an Engine&,
// and it runs one statement (or one console operation) and is dropped before the caller talks
// to a client. A Guard holds the lock exclusively; a ReadGuard shares it with other readers and
// lets its holder only read: nothing reached through it may change but the reader's own
// statement state and what sits behind a lock of its own (state/statement_context.h).
//
// The engine has one transaction, owned by the session whose statement opened it. While it is
// open, a writing statement of any other session waits (the engine lock released) until the
// owner ends it; only the owner's statements run on the engine meanwhile. Statements that
// change nothing run on a read view instead (published here, made in dml/read_view.h):
// an engine of its own holding the last committed state, which they read without the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "core/result.h"
#include "state/engine.h"
#include "state/engine_lock.h"
#include "state/log_sync.h"

namespace kivdb {

// Who runs a statement: a client session (numbered from 1) or the server itself.
using SessionId = std::uint64_t;
// Background work and start-up: never waits for a transaction, never owns one.
inline constexpr SessionId kSystemSession = 0;

// SQLSTATE of every failure to obtain the engine lock.
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kTransactionBusyMessage =
    "could not obtain lock: another session's transaction is in progress";

// What a session's lock call does when another session's transaction is open.
enum class TransactionWait : std::uint8_t {
    Wait,    // waits for it to end, up to the lock timeout
    Refuse,  // fails at once with kTransactionBusyMessage (the caller waits elsewhere)
};

class EngineHandle {
  public:
    // A held engine lock. When an exception leaves the scope that holds it (a statement
    // threw), the handle is marked poisoned; the engine stays usable as it was left. Dropping
    // it records who owns the transaction left open, or wakes the waiters of one that ended.
    class Guard {
      public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

        Engine& engine() { return *engine_; }
        Engine* operator->() { return engine_; }
        // The holder changes no committed state (it only writes the log to disk or takes a
        // checkpoint), so the published read view stays current when it leaves.
        void keep_read_view() { keeps_read_view_ = true; }

      private:
        friend class EngineHandle;
        Guard(std::unique_lock<EngineLock> lock, EngineHandle* handle, SessionId session);

        std::unique_lock<EngineLock> lock_;
        EngineHandle* handle_;
        Engine* engine_;
        SessionId session_;
        int exceptions_at_entry_;
        bool keeps_read_view_ = false;
    };

    // The lock shared with other readers, while no transaction is open. The engine it hands out
    // is for reading only (see the file comment).
    class ReadGuard {
      public:
        ReadGuard(ReadGuard&& other) noexcept = default;
        ReadGuard& operator=(ReadGuard&&) = delete;
        ReadGuard(const ReadGuard&) = delete;
        ~ReadGuard();

        const Engine& engine() const { return *engine_; }
        // The engine for a statement that execute_shared_read runs: the query pipeline takes
        // Engine& because it serves writers too, but under this guard it changes only the
        // reader's own StatementContext and the parts kept behind locks of their own.
        Engine& shared_engine() const { return *handle_->engine_; }

      private:
        friend class EngineHandle;
        ReadGuard(std::shared_lock<EngineLock> lock, EngineHandle* handle);

        std::shared_lock<EngineLock> lock_;
        EngineHandle* handle_;
        const Engine* engine_;
        int exceptions_at_entry_;
    };

    explicit EngineHandle(std::unique_ptr<Engine> engine);

    // Takes the lock, waiting for it (blocked, not polling) up to the lock timeout; then fails
    // with "Server busy — another query holds the lock. Try again in a moment. (timeout={}s)".
    // Taking a poisoned lock at the first try writes "[QORDB] Recovering from poisoned mutex"
    // to standard error. For a client session, another session's open transaction is waited
    // out within the same timeout (or refused at once, by `wait`); past it the call fails with
    // kTransactionBusyMessage.
    Result<Guard> lock_database(SessionId session = kSystemSession,
                                TransactionWait wait = TransactionWait::Wait);
    // One try, no waiting: fails with "WouldBlock" when the lock is held.
    Result<Guard> try_lock_database();
    // The lock shared with other readers, waited for (blocked) up to the lock timeout with the
    // same busy message. Fails with kTransactionBusyMessage, at once, while any session's
    // transaction is open: its statements see its uncommitted changes and take the lock
    // exclusively, so a reader goes the exclusive way then.
    Result<ReadGuard> read_lock_database();
    // The lock shared with other readers whatever transaction is open, to make a read view
    // from (the open transaction's statements are not running while it is held). Waits and
    // fails as read_lock_database does, never with kTransactionBusyMessage.
    Result<ReadGuard> lock_for_read_view();

    // The published read view of the last committed state; null when none is published (a
    // committed change made the last one stale). Taken under a small lock of its own.
    std::shared_ptr<Engine> read_view() const;
    // Publishes `view`, made from the engine while `proof` held the lock shared: no writer can
    // have changed the committed state between the making and the publishing.
    void publish_read_view(const ReadGuard& proof, std::shared_ptr<Engine> view);
    // Held by the reader making a view, so that readers finding none make one between them.
    std::mutex& read_view_maker() { return read_view_maker_; }

    // Waits, without holding the lock afterwards, until no other session's transaction is open
    // or `deadline` passes (then kTransactionBusyMessage). Lets a session wait before it takes
    // a shared worker, so the owner's next statement always finds one free.
    Status await_transaction_turn(SessionId session,
                                  std::chrono::steady_clock::time_point deadline);
    // The session owning the open transaction; kSystemSession when none.
    SessionId transaction_owner() const { return owner_.load(); }

    // Set once at start-up, before clients are served.
    void set_lock_timeout_seconds(std::uint64_t seconds) { lock_timeout_secs_.store(seconds); }
    std::uint64_t lock_timeout_seconds() const { return lock_timeout_secs_.load(); }

    bool poisoned() const { return poisoned_.load(); }

    // Where sessions wait for their log records to reach the disk (see log_sync.h).
    LogSync& log_sync() { return log_sync_; }

    // The speed-mode points value, behind a read-write lock of its own (not the engine's).
    double speed_points() const;
    void set_speed_points(double points);

  private:
    Result<Guard> acquire(SessionId session);
    bool blocked_by_transaction(SessionId session) const;
    // Under mutex_: whether a waiter may poll for the end of the open transaction, from how long
    // the last transactions stayed open.
    bool polling_pays() const;
    // Under mutex_ held exclusively: records who owns the transaction left open; true when a
    // sleeping waiter is to be woken once the lock is released: to take its turn (no
    // transaction is open) or to poll for the end of the one just opened (nobody polls yet).
    bool note_transaction(const Engine& engine, SessionId session);
    // Under mutex_ held exclusively: waits (the lock released meanwhile) until no other
    // session's transaction is open; false at the deadline.
    bool wait_for_turn(std::unique_lock<EngineLock>& lock, SessionId session,
                       std::chrono::steady_clock::time_point deadline);
    // Under mutex_ held exclusively, with nobody polling yet: polls (the lock released) for the
    // end of the open transaction, a bounded while, then takes the lock back.
    void poll_for_turn(std::unique_lock<EngineLock>& lock, SessionId session,
                       std::chrono::steady_clock::time_point deadline);

    EngineLock mutex_;
    std::unique_ptr<Engine> engine_;
    std::atomic<std::uint64_t> lock_timeout_secs_{30};
    std::atomic<bool> poisoned_{false};
    // Written under mutex_ held exclusively; read without it only as a hint (transaction_owner).
    std::atomic<SessionId> owner_{kSystemSession};
    std::condition_variable_any transaction_ended_;
    // Changed under mutex_ held exclusively: the sessions asleep in wait_for_turn, and whether
    // one more polls for the turn (the next to take it, without a wake-up).
    int waiting_ = 0;
    bool successor_polling_ = false;
    // Changed under mutex_ held exclusively: when the open transaction began, and a moving
    // average of how long transactions stayed open, in microseconds.
    std::chrono::steady_clock::time_point opened_at_;
    std::int64_t typical_open_us_ = 0;
    LogSync log_sync_;
    // Dropped by every holder of the exclusive lock that leaves no transaction open (and did
    // not say keep_read_view): it may have committed a change.
    mutable std::mutex read_view_mutex_;
    std::shared_ptr<Engine> read_view_;
    std::mutex read_view_maker_;
    mutable std::shared_mutex speed_points_mutex_;
    double speed_points_ = 1.0;
};

}  // namespace kivdb
