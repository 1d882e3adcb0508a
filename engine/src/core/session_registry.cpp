// The open sessions of every door and the statement each is running.
#include "core/session_registry.h"

#include <chrono>

#include "core/brief_lock.h"

namespace kivdb {

namespace {

constexpr std::size_t kQueryChars = 200;

// The first max_chars UTF-8 characters of text.
std::string first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

}  // namespace

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::uint64_t SessionRegistry::register_connection(std::string_view peer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    SessionInfo& info = sessions_[id];
    info.peer = std::string(peer);
    info.connected_at = unix_seconds_now();
    return id;
}

void SessionRegistry::set_client(std::uint64_t id, std::string_view user,
                                 std::string_view program) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.user = std::string(user);
    it->second.program = std::string(program);
}

void SessionRegistry::set_database(std::uint64_t id, std::string_view database) {
    std::string name(database);
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.database.swap(name);
}

std::string SessionRegistry::database(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? std::string() : it->second.database;
}

// The per-statement updates below run for every statement of every session: each builds its
// text before taking the lock and lets the old one go after, so the lock covers a swap.
void SessionRegistry::set_current_query(std::uint64_t id, std::string_view query,
                                        std::string_view sql_id) {
    std::string shown = first_chars(query, kQueryChars);
    std::string running(sql_id);
    const auto lock = lock_briefly_held(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.current_query.swap(shown);
    it->second.sql_id.swap(running);
    ++it->second.query_count;
}

void SessionRegistry::set_idle(std::uint64_t id, bool in_transaction) {
    std::string was_running;
    const auto lock = lock_briefly_held(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.sql_id.swap(was_running);
    it->second.in_transaction = in_transaction;
}

bool SessionRegistry::in_transaction(std::uint64_t id) const {
    const auto lock = lock_briefly_held(mutex_);
    const auto it = sessions_.find(id);
    return it != sessions_.end() && it->second.in_transaction;
}

void SessionRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
    drawn_.erase(id);
}

void SessionRegistry::record_sequence_value(std::uint64_t id, std::string_view sequence,
                                            std::int64_t value, bool drawn) {
    const auto lock = lock_briefly_held(mutex_);
    DrawnValues& values = drawn_[id];
    const auto it = values.by_sequence.find(sequence);
    if (it != values.by_sequence.end()) {
        it->second = value;
    } else {
        values.by_sequence.emplace(std::string(sequence), value);
    }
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
    const auto it = drawn->second.by_sequence.find(drawn->second.last_drawn);
    if (it == drawn->second.by_sequence.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::uint64_t, SessionInfo>> SessionRegistry::snapshot() const {
    std::lock_guard lock(mutex_);
    return {sessions_.begin(), sessions_.end()};
}

}  // namespace kivdb
