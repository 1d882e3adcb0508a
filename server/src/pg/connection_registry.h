// The open PostgreSQL connections and the statement each is running, for the console.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

struct ConnectionInfo {
    std::string peer;
    std::string current_query;       // at most 200 characters, secrets redacted
    std::uint64_t connected_at = 0;  // Unix seconds
    std::uint64_t query_count = 0;
};

// Thread-safe: every operation takes the registry's own mutex for the update or copy only.
class ConnectionRegistry {
  public:
    // A new id (1, 2, ...; never reused) with a fresh entry for peer.
    std::uint64_t register_connection(std::string_view peer);
    // Replaces the entry's current query (first 200 characters) and counts it; unknown ids are
    // ignored.
    void set_current_query(std::uint64_t id, std::string_view query);
    void remove(std::uint64_t id);
    std::vector<std::pair<std::uint64_t, ConnectionInfo>> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, ConnectionInfo> connections_;
    std::uint64_t next_id_ = 1;
};

// Unix seconds now; 0 before 1970.
std::uint64_t unix_seconds_now();

}  // namespace qorkiv
