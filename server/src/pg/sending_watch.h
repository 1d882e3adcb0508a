// A statement is still running while its rows go out to the client: its session's stop
// request (a CancelRequest, pg_cancel_backend, pg_terminate_backend) and its statement_timeout
// reach it there too, as PostgreSQL's do while it sends rows, and monitoring shows it running.
#pragma once

#include <chrono>
#include <optional>

#include "core/query_result.h"
#include "core/session_registry.h"

namespace qorkiv {

class SendingWatch {
  public:
    // Marks the session's statement, begun at `began`, running again until the watch ends; a
    // null entry (a session outside the registry) watches nothing.
    SendingWatch(kivdb::SessionRegistry::Entry* entry, std::chrono::steady_clock::time_point began);
    ~SendingWatch();
    SendingWatch(const SendingWatch&) = delete;
    SendingWatch& operator=(const SendingWatch&) = delete;

    // The failure to answer in place of the rows not yet sent, once the statement is to stop:
    // "canceling statement due to user request" or "… due to statement timeout" (57014), or
    // "terminating connection due to administrator command" (57P01).
    std::optional<kivdb::QueryResult> cut() const;

  private:
    kivdb::SessionRegistry::Entry* entry_;
};

}  // namespace qorkiv
