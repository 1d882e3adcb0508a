// One side-door connection as a session of the engine: statements take the PostgreSQL door's
// road (registry, point reads, routing, durability wait, transaction ownership), and the
// transaction the connection leaves open is rolled back when it ends.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"
#include "pg/session_context.h"
#include "pg/simple_query.h"

namespace qorkiv {

class DoorSession {
  public:
    // `door` names the door in the session registry ("mysql", "redis", "rest").
    DoorSession(const SessionContext& context, const std::string& peer, std::string_view door);
    ~DoorSession();
    DoorSession(const DoorSession&) = delete;
    DoorSession& operator=(const DoorSession&) = delete;

    // Runs one statement; a failure comes back in the result. Acknowledged writes are on disk.
    kivdb::QueryResult run(std::string_view statement);

    // Runs one statement without waiting for its log records: the result may be reported only
    // once acknowledge() is past its log_lsn (group commit across statements).
    PendingStatement run_pending(std::string_view statement);
    // Waits until the log is on disk up to `log_lsn`; the failure to write it, else ok.
    kivdb::Status acknowledge(std::uint64_t log_lsn);

    bool owns_transaction() const { return state_.owns_transaction; }

  private:
    const SessionContext& context_;
    SessionState state_;
};

// Reports the outcome of a credential check to the gate and passes it on.
bool gate_report(KernelAuthGate& gate, const std::string& source, bool accepted);

}  // namespace qorkiv
