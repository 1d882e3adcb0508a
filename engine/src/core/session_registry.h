// The open sessions of every door and the statement each is running: what V$SESSION lists and
// the console's connection pages show.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/session_control.h"

namespace kivdb {

struct SessionInfo {
    std::string peer;                // the client's address as the door saw it
    std::string current_query;       // at most 200 characters, secrets redacted
    std::uint64_t connected_at = 0;  // Unix seconds
    std::uint64_t query_count = 0;
    std::string user;             // the login name; empty until the login is known
    std::string program;          // the client's application name, else the door's name
    std::string application_name;  // as the client set it (startup or SET); empty when unset
    std::string sql_id;           // the running statement's id; empty between statements
    bool in_transaction = false;  // the session's transaction was open after its last statement
    std::string database;         // the database named at connection; empty when none was
};

// Thread-safe. Each session's entry has a lock of its own, which the session's per-statement
// updates take through its handle (entry()), so that statements of different sessions never
// meet on one lock; the registry's lock guards which sessions there are.
class SessionRegistry {
  public:
    struct Entry {
        std::mutex mutex;
        SessionInfo info;
        // Read and set without `mutex`: a stop request must reach a session whatever it holds.
        SessionControl control;
        // The secret a CancelRequest names beside the id; fixed at registration.
        std::uint32_t cancel_key = 0;
        // Under `mutex`: wakes the session's door from waiting for its client, so that a
        // session being ended while idle ends now. Empty when the door cannot be woken.
        std::function<void()> wake;
    };

    SessionRegistry();

    // A new id (1, 2, ...; never reused) with a fresh entry for peer and a random cancel key.
    std::uint64_t register_connection(std::string_view peer);
    // Names the session's login and program; unknown ids are ignored.
    void set_client(std::uint64_t id, std::string_view user, std::string_view program);
    // Sets the session's application_name (and so the program it is listed under, unless the
    // name is empty); unknown ids are ignored.
    void set_application_name(std::uint64_t id, std::string_view name);
    // The session's application_name; empty for an unknown id or when none was set.
    std::string application_name(std::uint64_t id) const;
    // Names the database the session connected to; unknown ids are ignored.
    void set_database(std::uint64_t id, std::string_view database);
    // The database the session connected to; empty for an unknown id or when none was named.
    std::string database(std::uint64_t id) const;
    // The session's entry, for its per-statement updates; null for an unknown id. The entry
    // outlives remove(), unlisted.
    std::shared_ptr<Entry> entry(std::uint64_t id) const;
    // Replaces the entry's current query (first 200 characters), counts it and marks the
    // statement `sql_id` running (empty: none).
    static void set_current_query(Entry& entry, std::string_view query,
                                  std::string_view sql_id = {});
    // Marks the session between statements, with its transaction open or not.
    static void set_idle(Entry& entry, bool in_transaction);
    // Whether the session's transaction is open (a BEGIN the door holds back included).
    bool in_transaction(std::uint64_t id) const;
    // Asks session `id`'s running statement to stop (Terminate: and the session to end, waking
    // its door when it waits for its client). False for an unknown id.
    bool request_stop(std::uint64_t id, StopRequest request);
    // A CancelRequest: cancels session `id`'s running statement when `key` is its cancel key.
    bool cancel(std::uint64_t id, std::uint32_t key);
    // Sets (empty: clears) the session's waker; a door clears it before it closes its socket.
    void set_waker(std::uint64_t id, std::function<void()> wake);
    // Forgets the session: its entry and the sequence values it drew.
    void remove(std::uint64_t id);
    std::vector<std::pair<std::uint64_t, SessionInfo>> snapshot() const;

    // The sequence values a session drew or set, by sequence key: what currval answers for
    // each, and lastval for the sequence last `drawn` (by nextval, not setval). Kept for any
    // id, the server's own (0) included.
    void record_sequence_value(std::uint64_t id, std::string_view sequence, std::int64_t value,
                               bool drawn);
    std::optional<std::int64_t> sequence_value(std::uint64_t id, std::string_view sequence) const;
    std::optional<std::int64_t> last_sequence_value(std::uint64_t id) const;

  private:
    struct DrawnValues {
        std::map<std::string, std::int64_t, std::less<>> by_sequence;
        std::string last_drawn;
    };

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Entry>> sessions_;
    std::map<std::uint64_t, DrawnValues> drawn_;
    std::uint64_t next_id_ = 1;
    std::uint64_t key_state_;  // under mutex_: the cancel keys' generator
};

// Unix seconds now; 0 before 1970.
std::uint64_t unix_seconds_now();

}  // namespace kivdb
