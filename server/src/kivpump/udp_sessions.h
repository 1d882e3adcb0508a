// The channel's sessions: which PostgreSQL connection a datagram's session id speaks for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "core/query_result.h"
#include "core/result.h"
#include "kivpump/sack_queue.h"

namespace qorkiv {

// Runs one statement as the connection that opened the session: its engine session, its
// transaction, its log wait (the result is on disk when it is returned).
using SessionStatementRunner = std::function<kivdb::QueryResult(std::string_view sql)>;

// One open session. The listener takes `running` for the whole of a packet; closing takes it
// too, so once close_session returns no statement of the session is running or will run.
struct UdpSession {
    std::uint32_t id = 0;
    std::shared_ptr<SackQueue> sacks;
    std::mutex running;
    // Guarded by `running`.
    SessionStatementRunner run;
    bool closed = false;
    bool seen_packet = false;
    std::uint32_t highest_sequence = 0;
};

// One per process. Session ids are drawn at random from the operating system, so a datagram
// cannot speak for a connection whose id it was not told: the id is the session's only
// credential on a channel that has no login of its own.
class UdpSessionTable {
  public:
    // The new session's id (never 0, never one in use); fails only when no randomness can be had.
    kivdb::Result<std::uint32_t> open(SessionStatementRunner run, std::shared_ptr<SackQueue> sacks);
    // The session, or null when the id is unknown or closed.
    std::shared_ptr<UdpSession> get(std::uint32_t id) const;
    // Removes the session and waits for a packet of it that is running to finish.
    void close_session(std::uint32_t id);

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<UdpSession>> sessions_;
};

}  // namespace qorkiv
