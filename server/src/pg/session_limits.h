// A PostgreSQL session's time limits from its start-up packet, and the waker that lets another
// session end it while it waits for its client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pg/connection_registry.h"
#include "pg/session_context.h"
#include "pg/session_stream.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Sets the session's statement_timeout, lock_timeout and idle_in_transaction_session_timeout
// that the start-up options name (other settings there are left to their defaults). A value
// PostgreSQL would refuse ends the session: false, after the FATAL reply (22023) is sent.
bool apply_startup_settings(const std::vector<std::pair<std::string, std::string>>& settings,
                            SessionState& state, const SessionContext& context,
                            SessionStream& stream);

// Registers `wake` as the session's waker until dropped.
class SessionWaker {
  public:
    SessionWaker(ConnectionRegistry& registry, std::uint64_t session, std::function<void()> wake)
        : registry_(registry), session_(session) {
        registry_.set_waker(session_, std::move(wake));
    }
    ~SessionWaker() { registry_.set_waker(session_, {}); }
    SessionWaker(const SessionWaker&) = delete;
    SessionWaker& operator=(const SessionWaker&) = delete;

  private:
    ConnectionRegistry& registry_;
    std::uint64_t session_;
};

}  // namespace qorkiv
