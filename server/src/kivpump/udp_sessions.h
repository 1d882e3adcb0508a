// The channel's sessions: which PostgreSQL connection a datagram's session id speaks for.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "kivpump/sack_queue.h"
#include "kivpump/sequence_window.h"
#include "pg/script_splitter.h"

namespace qorkiv {

// Runs one statement as the connection that opened the session: its engine session, its
// transaction, its log wait (the result is on disk when it is returned).
using SessionStatementRunner = std::function<kivdb::QueryResult(std::string_view sql)>;

// Runs a datagram's statements in order as that connection, as one batch when they make one;
// their results in order, each on disk when it is returned.
using SessionScriptRunner =
    std::function<std::vector<kivdb::QueryResult>(std::span<const ScriptStatement> statements)>;

// One open session. The listener takes `running` for the whole of a packet; closing takes it
// too, so once close_session returns no statement of the session is running or will run.
struct UdpSession {
    // The SACKs kept to answer a repeated sequence number with.
    static constexpr std::size_t kKeptSacks = 64;

    std::uint32_t id = 0;
    // The address of the PostgreSQL connection that opened the session (see udp_host): the
    // one source its datagrams are taken from.
    std::string host;
    std::shared_ptr<SackQueue> sacks;
    std::mutex running;
    // Guarded by `running`.
    SessionScriptRunner run;
    bool closed = false;
    SequenceWindow sequences;
    std::deque<std::pair<std::uint32_t, std::string>> kept_sacks;  // newest last
    // Datagrams dropped unanswered because they came from another address, and when that was
    // last reported.
    std::uint64_t foreign_drops = 0;
    std::chrono::steady_clock::time_point last_drop_report{};
};

// An address as sessions compare it: "ip:port" and "[v6]:port" lose the port, and an IPv4
// address mapped into IPv6 is the IPv4 address.
std::string udp_host(std::string_view address);

// One per process. Session ids are drawn at random from the operating system, so a datagram
// cannot speak for a connection whose id it was not told: the id is the session's only
// credential on a channel that has no login of its own.
class UdpSessionTable {
  public:
    // The new session's id (never 0, never one in use); fails only when no randomness can be had.
    // `peer` is the opening connection's address.
    kivdb::Result<std::uint32_t> open(SessionScriptRunner run, std::shared_ptr<SackQueue> sacks,
                                      std::string_view peer);
    // The session, or null when the id is unknown or closed.
    std::shared_ptr<UdpSession> get(std::uint32_t id) const;
    // Removes the session and waits for a packet of it that is running to finish.
    void close_session(std::uint32_t id);

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<UdpSession>> sessions_;
};

}  // namespace qorkiv
