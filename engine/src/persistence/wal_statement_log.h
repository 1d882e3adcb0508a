// The engine's statement log on the write-ahead log: records of running statements wait
// unsettled in the queue, and only settled records reach the disk.
#pragma once

#include "core/statement_log.h"
#include "persistence/persistence.h"

namespace kivdb {

// Refers to the engine's Persistence, which outlives it in use: attach_persistence installs
// both together. Tickets are LSNs.
class WalStatementLog final : public StatementLog {
  public:
    explicit WalStatementLog(Persistence& persistence) : persistence_(persistence) {}

    // Fails when a forced flush fails or the disk has no room for the record.
    Result<LogTicket> append(std::string_view text) override;
    Result<LogTicket> append_owned(std::string&& text) override;
    void settle(LogTicket ticket) override;
    void withdraw(LogTicket ticket) override;
    bool checkpoint_due() const override;
    // automatic_checkpoint of the engine.
    Status checkpoint(Engine& engine) override;

  private:
    Persistence& persistence_;
};

}  // namespace kivdb
