// EngineHandle: the shared handle that owns the Engine behind its one reader-writer lock.
//
// Every door and background thread reaches the engine only through lock_database,
// lock_for_statement, try_lock_database or read_lock_database; the guard they return is the only
// way to an Engine&, and it runs one statement (or one console operation) and is dropped before
// the caller talks to a client. A Guard holds the lock exclusively; a ReadGuard shares it with
// other readers and lets its holder only read: nothing reached through it may change but the
// reader's own statement state and what sits behind a lock of its own
// (state/statement_context.h).
//
// Statements run one at a time on the engine, but transactions interleave: each session has its
// own transaction, moved into Engine::transaction while the session holds a Guard and parked
// beside it otherwise. Before a session's statement runs it is admitted by the write locks
// (state/write_locks.h): it waits, the engine lock released, for the transactions holding the
// rows it names, or for every other writer when it cannot name its rows. Statements that change
// nothing run on a read view instead (published here, made in dml/read_view.h): an engine of its
// own holding the last committed state, which they read without the lock. A statement that may
// hold the lock long publishes one before it runs, so that no reader waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "core/session_control.h"
#include "state/engine.h"
#include "state/engine_lock.h"
#include "state/log_sync.h"
#include "state/write_locks.h"

namespace kivdb {

inline constexpr std::string_view kTransactionBusyMessage =
    "could not obtain lock: another session's transaction is in progress";

// What a session's lock call does when another session's transaction holds what it needs.
enum class TransactionWait : std::uint8_t {
    Wait,    // waits for it to end, up to the lock timeout
    Refuse,  // fails at once with kTransactionBusyMessage (the caller waits elsewhere)
};

// SQLSTATE and message of the statement ended to break a cycle of waits.
inline constexpr std::string_view kDeadlockDetected = "40P01";
inline constexpr std::string_view kDeadlockMessage = "deadlock detected";
// How long a session waits before it looks for a cycle of waits through itself.
inline constexpr std::chrono::milliseconds kDeadlockTimeout{1000};

// What a session's statement needs, computed from the engine under the lock (the catalogs say
// which keys a table has).
using LockNeedsOf = std::function<LockNeeds(const Engine&)>;

// The committed state of `engine` (under its lock, no statement running) as a read view, every
// open transaction taken out; null when statements must not run on a view. Made by the read
// views (dml/read_view.cpp), bound at link time as run_nested_statement is.
std::shared_ptr<Engine> make_committed_read_view(const Engine& engine);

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
        // The admitted statement changes nothing but other transactions hold what it reads: it
        // runs on a view of the engine with their changes taken out.
        bool reads_past_others() const { return reads_past_others_; }
        // The admitted statement changes nothing, reads more than the rows it names and runs
        // inside its session's open transaction: the holder makes a view of that transaction
        // (dml/read_view.h), lets the lock go and runs the statement on the view, so that
        // writers of other rows never wait for the read.
        bool reads_at_length() const { return reads_at_length_; }
        // The statement was not admitted, to break a cycle of waits: the failure text (with
        // its detail). The caller ends the session's transaction, whose locks go with it.
        const std::string& deadlock() const { return deadlock_; }

      private:
        friend class EngineHandle;
        Guard(std::unique_lock<EngineLock> lock, EngineHandle* handle, SessionId session);

        std::unique_lock<EngineLock> lock_;
        EngineHandle* handle_;
        Engine* engine_;
        SessionId session_;
        int exceptions_at_entry_;
        bool keeps_read_view_ = false;
        bool reads_past_others_ = false;
        // The admitted statement touches only the rows it names (a point write or read), so it
        // lets the lock go within microseconds.
        bool holds_briefly_ = false;
        bool reads_at_length_ = false;
        std::string deadlock_;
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

    // Takes the lock, waiting for it (see EngineLock) up to the lock timeout; then fails
    // with "Server busy — another query holds the lock. Try again in a moment. (timeout={}s)".
    // Taking a poisoned lock at the first try writes "[QORDB] Recovering from poisoned mutex"
    // to standard error. For a client session, the statement is admitted with the whole engine:
    // every other session's write transaction is waited out within the same timeout (or refused
    // at once, by `wait`); past it the call fails with kTransactionBusyMessage.
    Result<Guard> lock_database(SessionId session = kSystemSession,
                                TransactionWait wait = TransactionWait::Wait);
    // The same for a statement whose needs `needs_of` says: it waits only for the transactions
    // holding them. A wait that is part of a cycle of waits is ended after kDeadlockTimeout:
    // the guard comes back holding the lock, with deadlock() set.
    Result<Guard> lock_for_statement(SessionId session, TransactionWait wait,
                                     const LockNeedsOf& needs_of);
    // The lock for the log writer, whom every commit waits for: taken ahead of the statements
    // waiting for it (lock_database otherwise).
    Result<Guard> lock_for_log_write();
    // The lock for ending `session`'s transaction (its rollback as the session closes, its abort
    // after a cut wait): waited for as long as the engine is held, whatever the session's stop
    // request and time limits say, and admitting nothing, as ending a transaction waits for no
    // other session. An end that gave up on a busy engine would leave the transaction open and
    // its rows locked, with no session left to end it.
    Guard lock_for_transaction_end(SessionId session);
    // One try, no waiting: fails with "WouldBlock" when the lock is held.
    Result<Guard> try_lock_database();
    // The lock shared with other readers, waited for (blocked) up to the lock timeout with the
    // same busy message. Fails with kTransactionBusyMessage, at once, while any session's
    // transaction is open: the live engine holds its uncommitted changes.
    Result<ReadGuard> read_lock_database();
    // The lock shared with other readers whatever transaction is open, to make a read view
    // from (the open transaction's statements are not running while it is held). Waits until
    // `until`, then fails with read_lock_database's busy message, never with
    // kTransactionBusyMessage.
    Result<ReadGuard> lock_for_read_view(std::chrono::steady_clock::time_point until);

    // The published read view of the last committed state; null when none is published (a
    // committed change made the last one stale). Taken under a small lock of its own.
    std::shared_ptr<Engine> read_view() const;
    // Publishes `view`, made from the engine while `proof` held the lock shared: no writer can
    // have changed the committed state between the making and the publishing.
    void publish_read_view(const ReadGuard& proof, std::shared_ptr<Engine> view);
    // Held by the reader making a view, so that readers finding none make one between them.
    std::mutex& read_view_maker() { return read_view_maker_; }

    // Waits, without holding the lock afterwards, until no other session holds the whole
    // engine or `deadline` passes (then kTransactionBusyMessage). Lets a session wait before it
    // takes a shared worker, so the holder's next statement always finds one free.
    Status await_transaction_turn(SessionId session,
                                  std::chrono::steady_clock::time_point deadline);
    // The same within the session's own wait limit (see SessionWaitLimit).
    Status await_transaction_turn(SessionId session);
    // Whether `session` has a transaction open; read without the lock, as a hint that holds
    // still for the session's own thread (only its statements open or end its transaction).
    bool in_transaction(SessionId session) const;
    // Whether any session has a transaction open (a hint, as above).
    bool any_transaction_open() const;

    // Set once at start-up, before clients are served.
    void set_lock_timeout_seconds(std::uint64_t seconds) { lock_timeout_secs_.store(seconds); }
    std::uint64_t lock_timeout_seconds() const { return lock_timeout_secs_.load(); }

    bool poisoned() const { return poisoned_.load(); }

    // The engine's instance record (its sessions among it), reached without the lock.
    InstanceActivity& activity() const { return *activity_; }
    // An engine holding no table that shares the engine's session names and instance record:
    // the statements that touch no table data run on it as readers, side by side and without
    // the lock (statement/session_statements.h). Nothing it holds besides those is read.
    Engine& session_engine() const { return *session_engine_; }

    // Where sessions wait for their log records to reach the disk (see log_sync.h).
    LogSync& log_sync() { return log_sync_; }

    // The speed-mode points value, behind a read-write lock of its own (not the engine's).
    double speed_points() const;
    void set_speed_points(double points);

  private:
    // How long a session waits for the lock and for other transactions: its lock_timeout when
    // it set one, else what its statement_timeout leaves, else the engine-wide lock timeout,
    // whichever ends first; and the failure when it passes. Its stop request ends the wait
    // with the request's failure.
    struct SessionWaitLimit {
        std::chrono::steady_clock::time_point deadline;
        std::string_view expired;  // empty: the engine-wide timeout's own message
        std::shared_ptr<const SessionControl> control;

        // The failure of a stop request made meanwhile, when one was.
        std::optional<std::string_view> stopped() const;
    };
    SessionWaitLimit wait_limit(SessionId session) const;

    Result<Guard> acquire(SessionId session, const SessionWaitLimit& limit);
    // Under mutex_ held exclusively: waits (the lock released, the session's transaction
    // parked) until the session's statement may run, and grants what it needs.
    Result<Guard> admit(Guard guard, TransactionWait wait, const LockNeedsOf& needs_of,
                        const SessionWaitLimit& limit);
    Status await_turn(SessionId session, const SessionWaitLimit& limit);
    // Under mutex_ held exclusively: moves the session's transaction into the engine, and back
    // beside it (when it is open) once its statement is done.
    void unpark(SessionId session);
    void park(SessionId session);
    bool whole_engine_held_by_other(SessionId session) const;
    // Under mutex_ held exclusively: wakes the sessions waiting for `session`, which wait for
    // it no more (see WriteLocks::stop_waits_for).
    void wake_waiters_for(SessionId session);
    // Under mutex_ held exclusively, before a statement that may hold it long runs: publishes a
    // view of the committed state when none is, so that readers find one instead of waiting.
    void publish_before_long_hold();

    EngineLock mutex_;
    std::unique_ptr<Engine> engine_;
    // The engine's instance record, whose session registry holds each session's limits and
    // stop request; read without the lock.
    std::shared_ptr<InstanceActivity> activity_;
    std::unique_ptr<Engine> session_engine_;
    std::atomic<std::uint64_t> lock_timeout_secs_{30};
    std::atomic<bool> poisoned_{false};
    // Changed under mutex_ held exclusively.
    WriteLocks locks_;
    // Where each session waiting for others' locks sleeps, woken (under mutex_) only when one
    // of the sessions it waits for lets its locks go: a commit wakes its own waiters, not all.
    std::unordered_map<SessionId, std::condition_variable_any*> sleepers_;
    // Woken whenever the session holding the whole engine lets it go.
    std::condition_variable_any engine_released_;
    // The sessions with an open transaction: changed under mutex_ held exclusively and under
    // open_mutex_, read under open_mutex_ alone.
    mutable std::mutex open_mutex_;
    std::set<SessionId> open_sessions_;
    // The session holding the whole engine (a hint read without the lock).
    std::atomic<SessionId> whole_engine_holder_{kSystemSession};
    LogSync log_sync_;
    // Dropped by every holder of the exclusive lock that leaves no transaction open (and did
    // not say keep_read_view): it may have committed a change. Made by the next reader, or by
    // the next statement that may hold the lock long, whichever comes first.
    mutable std::mutex read_view_mutex_;
    std::shared_ptr<Engine> read_view_;
    std::mutex read_view_maker_;
    mutable std::shared_mutex speed_points_mutex_;
    double speed_points_ = 1.0;
};

}  // namespace kivdb
