// WriteLocks: what the open write transactions hold, so that writers of different rows run side
// by side and a writer of a row another transaction changed waits for it.
//
// A statement asks for one scope before it runs (statement/write_lock_needs.h decides which):
// - Rows: the keys of the rows it reads and writes (none for an insert into a table without
//   keys); it waits for the holders of those keys only.
// - Engine: everything; it waits until no other session holds anything, and while it holds the
//   engine every other writer waits. Whatever cannot name its rows takes this scope.
// - Read: a statement that changes nothing; it never waits. It reads the live engine when no
//   other session holds what it reads (then the live state is the committed one plus its own
//   transaction's changes), else a view with the other transactions taken out.
// - None: transaction words; nothing is held.
// Everything granted is held until the session's transaction ends (or its statement, outside a
// transaction), so the committed transactions are equivalent to running them one by one in
// commit order: the order their statements are logged in.
//
// All of it is read and changed under the engine lock held exclusively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "state/transaction_state.h"

namespace kivdb {

enum class LockScope : std::uint8_t { None, Read, Rows, Engine };

struct LockNeeds {
    LockScope scope = LockScope::Engine;
    // Rows and Read: the keys (database, table and key value, see row_lock_key).
    std::vector<std::string> keys;
    // Read: whether it reads more than `keys` (then any other holder stands in the way).
    bool reads_beyond_keys = false;
};

// Transaction words: nothing held, nothing waited for.
inline LockNeeds hold_nothing() { return LockNeeds{LockScope::None, {}, false}; }
// A statement that reads anything and changes nothing.
inline LockNeeds read_anything() { return LockNeeds{LockScope::Read, {}, true}; }

// The lock name of one row: its table's position and the key value's canonical text.
std::string row_lock_key(std::string_view database, std::size_t table, std::string_view key);

class WriteLocks {
  public:
    // The sessions standing in the way of `session` getting `needs` (empty: grantable). Read and
    // None never wait, so they have none.
    std::vector<SessionId> blockers(SessionId session, const LockNeeds& needs) const;
    // Whether a Read statement of `session` must read past the other transactions' changes.
    bool read_meets_others(SessionId session, const LockNeeds& needs) const;
    // Records `needs` as held by `session` (blockers must be empty).
    void grant(SessionId session, const LockNeeds& needs);
    // Lets everything `session` holds go; true when it held anything.
    bool release(SessionId session);
    bool holds_engine(SessionId session) const { return engine_holder_ == session; }

    // The waits-for graph: `waiter` waits for `blockers` until done_waiting. A waiter for the
    // whole engine holds back the writers that hold nothing yet, so that a stream of short
    // transactions cannot keep it out.
    void waiting(SessionId waiter, std::vector<SessionId> blockers, LockScope scope);
    void done_waiting(SessionId waiter);
    // The sessions waiting for `blocker`, which no longer wait for it: it let its locks go (or
    // gave up), and each of them looks again at what stands in its way once it is woken. Until
    // then an edge to `blocker` would stand in the graph, and a new wait of `blocker` for one of
    // them would close a cycle that is not there.
    std::vector<SessionId> stop_waits_for(SessionId blocker);
    // A cycle of waits through `session`, as the sessions in it starting with `session`; none
    // when it waits for no one caught in a wait for it.
    std::optional<std::vector<SessionId>> deadlock_through(SessionId session) const;

  private:
    std::unordered_map<std::string, SessionId> rows_;
    // The keys each holder holds; a holder of an insert into a table without keys holds none.
    std::unordered_map<SessionId, std::vector<std::string>> holders_;
    SessionId engine_holder_ = kSystemSession;
    std::unordered_map<SessionId, std::vector<SessionId>> waits_for_;
    std::vector<SessionId> engine_waiters_;  // in the order they began to wait
};

}  // namespace kivdb
