// The open sessions of every door and the statement each is running.
#include "core/session_registry.h"

#include <chrono>
#include <random>

#include "core/brief_lock.h"

namespace kivdb {

namespace {

constexpr std::size_t kQueryChars = 200;

// The first max_chars UTF-8 characters of text.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    // Counts every byte that is not a continuation byte (10xxxxxx) and cuts only where the next
    // character begins, so none is split. With max_chars 2, the bytes 61 C3 A9 62 are cut at index
    // 3, which keeps two characters in three bytes.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

}  // namespace

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A negative count cast to unsigned would become a huge time, hence the 0.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

// The keys only have to be unguessable to other clients: a seed from the system's entropy and
// a splitmix64 step per key.
SessionRegistry::SessionRegistry()
    : key_state_((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {}

// The entry is allocated and filled before the registry's lock is taken; the lock covers just the
// key generator, the id counter and the insertion.
std::uint64_t SessionRegistry::register_connection(std::string_view peer) {
    auto entry = std::make_shared<Entry>();
    entry->info.peer = std::string(peer);
    entry->info.connected_at = unix_seconds_now();
    std::lock_guard lock(mutex_);
    std::uint64_t z = (key_state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    // The low 32 bits of the mixed state. The key is written before the entry enters the map and
    // not changed after, which is why cancel() may read it without the entry's lock.
    entry->cancel_key = static_cast<std::uint32_t>(z ^ (z >> 31));
    const std::uint64_t id = next_id_++;
    sessions_.emplace(id, std::move(entry));
    return id;
}

bool SessionRegistry::request_stop(std::uint64_t id, StopRequest request) {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return false;
    found->control.request_stop(request);
    // A running statement sees the request itself and its door then answers the client; only
    // a door waiting for its client is woken (its reply may then be lost with the socket).
    if (request == StopRequest::Terminate && !found->control.running_statement()) {
        // The waker runs under the entry's lock, so set_waker() cannot replace it during the call.
        // A waker must therefore not take this lock itself, as std::mutex is not recursive.
        std::lock_guard lock(found->mutex);
        if (found->wake) found->wake();
    }
    return true;
}

bool SessionRegistry::cancel(std::uint64_t id, std::uint32_t key) {
    const std::shared_ptr<Entry> found = entry(id);
    // An unknown id and a wrong key give the same answer.
    if (!found || found->cancel_key != key) return false;
    // Unlike a Terminate, a cancel wakes no door. If no statement runs, it stays pending until
    // begin_request() drops it.
    found->control.request_stop(StopRequest::Cancel);
    return true;
}

void SessionRegistry::set_waker(std::uint64_t id, std::function<void()> wake) {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return;
    // Waits for a wake call in progress. Once a door's clearing call returns, request_stop() can
    // no longer reach the old waker, so what that waker uses may then be torn down.
    std::lock_guard lock(found->mutex);
    found->wake = std::move(wake);
}

// The registry's lock is held for the lookup alone. The shared pointer keeps the entry alive if
// remove() runs meanwhile, and callers take the entry's own lock after this one is released.
std::shared_ptr<SessionRegistry::Entry> SessionRegistry::entry(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

void SessionRegistry::set_client(std::uint64_t id, std::string_view user,
                                 std::string_view program) {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return;
    std::lock_guard lock(found->mutex);
    found->info.user = std::string(user);
    found->info.program = std::string(program);
}

void SessionRegistry::set_application_name(std::uint64_t id, std::string_view name) {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return;
    std::lock_guard lock(found->mutex);
    found->info.application_name = std::string(name);
    // An empty name clears application_name but leaves the program that set_client() or an earlier
    // name gave.
    if (!name.empty()) found->info.program = std::string(name);
}

std::string SessionRegistry::application_name(std::uint64_t id) const {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return {};
    std::lock_guard lock(found->mutex);
    // The copy is made while the lock is held; a view would dangle after the next change.
    return found->info.application_name;
}

void SessionRegistry::set_database(std::uint64_t id, std::string_view database) {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return;
    std::lock_guard lock(found->mutex);
    found->info.database = std::string(database);
}

std::string SessionRegistry::database(std::uint64_t id) const {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return {};
    std::lock_guard lock(found->mutex);
    return found->info.database;
}

// The per-statement updates below run for every statement of every session: each copies its
// text into the strings the entry already holds, so a session's statements after its first
// allocate and free nothing.
void SessionRegistry::set_current_query(Entry& entry, std::string_view query,
                                        std::string_view sql_id) {
    // Cut before locking, to keep the hold short. The text is otherwise stored as given, so a
    // caller must pass one whose secrets are already hidden.
    const std::string_view shown = first_chars(query, kQueryChars);
    std::lock_guard lock(entry.mutex);
    entry.info.current_query.assign(shown);
    entry.info.sql_id.assign(sql_id);
    ++entry.info.query_count;
}

void SessionRegistry::set_idle(Entry& entry, bool in_transaction) {
    std::lock_guard lock(entry.mutex);
    // Only the id is cleared: current_query stays, so an idle session still lists its last
    // statement.
    entry.info.sql_id.clear();
    entry.info.in_transaction = in_transaction;
}

bool SessionRegistry::in_transaction(std::uint64_t id) const {
    const std::shared_ptr<Entry> found = entry(id);
    if (!found) return false;
    std::lock_guard lock(found->mutex);
    return found->info.in_transaction;
}

// Handles from entry() stay valid after this; the entry is freed when the last of them goes.
void SessionRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
    drawn_.erase(id);
}

void SessionRegistry::record_sequence_value(std::uint64_t id, std::string_view sequence,
                                            std::int64_t value, bool drawn) {
    const auto lock = lock_briefly_held(mutex_);
    // Creates the session's set on first use, without asking whether the id is registered. That
    // lets id 0 keep values, though registered ids start at 1.
    DrawnValues& values = drawn_[id];
    // The map's transparent comparison finds the key by view, so a string is built only for a
    // sequence new to the session.
    const auto it = values.by_sequence.find(sequence);
    if (it != values.by_sequence.end()) {
        it->second = value;
    } else {
        values.by_sequence.emplace(std::string(sequence), value);
    }
    // A value that was set but not drawn updates its sequence without making it the last one.
    // After drawing 5 from a and setting b to 9, last_sequence_value() still gives 5.
    if (drawn && values.last_drawn != sequence) values.last_drawn.assign(sequence);
}

std::optional<std::int64_t> SessionRegistry::sequence_value(std::uint64_t id,
                                                            std::string_view sequence) const {
    const auto lock = lock_briefly_held(mutex_);
    const auto drawn = drawn_.find(id);
    if (drawn == drawn_.end()) return std::nullopt;
    const auto it = drawn->second.by_sequence.find(sequence);
    if (it == drawn->second.by_sequence.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> SessionRegistry::last_sequence_value(std::uint64_t id) const {
    const auto lock = lock_briefly_held(mutex_);
    const auto drawn = drawn_.find(id);
    if (drawn == drawn_.end()) return std::nullopt;
    // The sequence is remembered by name and its value read now, so if a was drawn last at 5 and
    // then set to 7, the answer is 7.
    const auto it = drawn->second.by_sequence.find(drawn->second.last_drawn);
    if (it == drawn->second.by_sequence.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::uint64_t, SessionInfo>> SessionRegistry::snapshot() const {
    std::vector<std::pair<std::uint64_t, SessionInfo>> sessions;
    // Lock order is registry first, then entry. The other methods never hold both, so code holding
    // an entry's lock must not call into the registry, or the two could deadlock.
    std::lock_guard lock(mutex_);
    sessions.reserve(sessions_.size());
    for (const auto& [id, entry] : sessions_) {
        // Each session's info is consistent in itself, but sessions are copied one after another
        // and may show slightly different moments. The list comes out in ascending id order, as
        // the map keeps it.
        std::lock_guard entry_lock(entry->mutex);
        sessions.emplace_back(id, entry->info);
    }
    return sessions;
}

}  // namespace kivdb
