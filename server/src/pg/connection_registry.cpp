// The open PostgreSQL connections and the statement each is running, for the console.
#include "pg/connection_registry.h"

#include <chrono>

namespace qorkiv {

namespace {

// The first max_chars UTF-8 characters of text.
std::string first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted: in C3 A9 only C3 adds one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Tested at the next character's lead byte, so the last one kept has all its bytes.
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
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::uint64_t ConnectionRegistry::register_connection(std::string_view peer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    connections_[id] = ConnectionInfo{std::string(peer), {}, unix_seconds_now(), 0};
    return id;
}

void ConnectionRegistry::set_current_query(std::uint64_t id, std::string_view query) {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(id);
    // An id that is not registered is ignored; indexing the map here would create an entry for it.
    if (it == connections_.end()) return;
    it->second.current_query = first_chars(query, 200);
    ++it->second.query_count;
}

void ConnectionRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Erasing an absent id does nothing, so a second call is harmless.
    connections_.erase(id);
}

std::vector<std::pair<std::uint64_t, ConnectionInfo>> ConnectionRegistry::snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy is complete before the lock is released, so callers read it without the mutex.
    return {connections_.begin(), connections_.end()};
}

}  // namespace qorkiv
