// Row and engine locks of the open write transactions, and the waits-for graph between them.
#include "state/write_locks.h"

#include <algorithm>
#include <utility>

namespace kivdb {

// The NUL bytes keep the parts apart: without them table 1 with key "23" and table 12 with key "3"
// of one database would get the same name. The key comes last, so its own bytes cannot shift the
// two parts before it.
std::string row_lock_key(std::string_view database, std::size_t table, std::string_view key) {
    std::string name;
    name.reserve(database.size() + key.size() + 24);
    name.append(database);
    name.push_back('\0');
    name.append(std::to_string(table));
    name.push_back('\0');
    name.append(key);
    return name;
}

namespace {

void add_once(std::vector<SessionId>& sessions, SessionId session) {
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) {
        sessions.push_back(session);
    }
}

}  // namespace

std::vector<SessionId> WriteLocks::blockers(SessionId session, const LockNeeds& needs) const {
    std::vector<SessionId> in_the_way;
    if (needs.scope == LockScope::None || needs.scope == LockScope::Read) return in_the_way;
    // An engine holder is the whole answer: the engine is granted only when no other session holds
    // anything, and this test keeps the others out from then on.
    if (engine_holder_ != kSystemSession && engine_holder_ != session) {
        in_the_way.push_back(engine_holder_);
        return in_the_way;
    }
    if (needs.scope == LockScope::Engine) {
        for (const auto& [holder, keys] : holders_) {
            if (holder != session) add_once(in_the_way, holder);
        }
        return in_the_way;
    }
    // A writer that holds nothing yet queues behind the first waiter for the whole engine.
    if (holders_.count(session) == 0 && !engine_waiters_.empty() &&
        engine_waiters_.front() != session) {
        // A session that already has an entry in holders_ never gets here. The engine waiter waits
        // for it to finish, so making it wait in turn would close a cycle.
        in_the_way.push_back(engine_waiters_.front());
        return in_the_way;
    }
    for (const std::string& key : needs.keys) {
        const auto held = rows_.find(key);
        // Keys the session holds itself do not block it, and a holder of several wanted keys is
        // listed once.
        if (held != rows_.end() && held->second != session) add_once(in_the_way, held->second);
    }
    return in_the_way;
}

bool WriteLocks::read_meets_others(SessionId session, const LockNeeds& needs) const {
    if (engine_holder_ != kSystemSession && engine_holder_ != session) return true;
    if (needs.reads_beyond_keys) {
        // An entry in holders_ counts even when its key list is empty, so an insert into a table
        // without keys also sends this reader to a view.
        return std::any_of(holders_.begin(), holders_.end(),
                           [&](const auto& holder) { return holder.first != session; });
    }
    return std::any_of(needs.keys.begin(), needs.keys.end(), [&](const std::string& key) {
        const auto held = rows_.find(key);
        return held != rows_.end() && held->second != session;
    });
}

void WriteLocks::grant(SessionId session, const LockNeeds& needs) {
    if (needs.scope == LockScope::None || needs.scope == LockScope::Read) return;
    // The entry is made even when no key follows. It marks the session as a holder, which blockers
    // and read_meets_others look for and without which release would return early and leave
    // engine_holder_ set.
    std::vector<std::string>& held = holders_[session];
    if (needs.scope == LockScope::Engine) {
        engine_holder_ = session;
        return;
    }
    for (const std::string& key : needs.keys) {
        // emplace leaves a key that is already held as it is, so a key named twice, or again by a
        // later statement, stands in the list once.
        if (rows_.emplace(key, session).second) held.push_back(key);
    }
}

bool WriteLocks::release(SessionId session) {
    const auto holder = holders_.find(session);
    if (holder == holders_.end()) return false;
    for (const std::string& key : holder->second) rows_.erase(key);
    holders_.erase(holder);
    if (engine_holder_ == session) engine_holder_ = kSystemSession;
    return true;
}

void WriteLocks::waiting(SessionId waiter, std::vector<SessionId> blockers, LockScope scope) {
    // A waiter that looks again replaces its old list of blockers, while add_once lets it keep its
    // place among the engine waiters.
    waits_for_[waiter] = std::move(blockers);
    if (scope == LockScope::Engine) add_once(engine_waiters_, waiter);
}

void WriteLocks::done_waiting(SessionId waiter) {
    waits_for_.erase(waiter);
    std::erase(engine_waiters_, waiter);
}

std::vector<SessionId> WriteLocks::stop_waits_for(SessionId blocker) {
    std::vector<SessionId> waiters;
    for (auto& [waiter, blockers] : waits_for_) {
        // Only the edges to this blocker go. A waiter left with an empty list stays in the graph
        // until done_waiting.
        if (std::erase(blockers, blocker) > 0) waiters.push_back(waiter);
    }
    return waiters;
}

std::optional<std::vector<SessionId>> WriteLocks::deadlock_through(SessionId session) const {
    // Depth-first along the waits from `session`, back to it; the path is the cycle.
    std::vector<SessionId> path{session};
    // next[i] is the index of the blocker to try next for path[i], so both vectors grow and shrink
    // together. If 1 waits for 2 and 3, and 3 waits for 1, the path goes {1}, {1, 2}, back to {1},
    // then {1, 3}, which is returned.
    std::vector<std::size_t> next{0};
    std::unordered_set<SessionId> seen{session};
    while (!path.empty()) {
        const auto waits = waits_for_.find(path.back());
        const std::size_t at = next.back()++;
        if (waits == waits_for_.end() || at >= waits->second.size()) {
            path.pop_back();
            next.pop_back();
            continue;
        }
        const SessionId blocker = waits->second[at];
        if (blocker == session) return path;
        // A session visited before is not entered again, so the search ends even when it runs into
        // a cycle that does not pass through `session`.
        if (!seen.insert(blocker).second) continue;
        path.push_back(blocker);
        next.push_back(0);
    }
    return std::nullopt;
}

}  // namespace kivdb
