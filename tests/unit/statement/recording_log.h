// A statement log for tests that keeps the texts of the records that became durable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/statement_log.h"

namespace kivdb::test {

class RecordingLog : public StatementLog {
  public:
    explicit RecordingLog(std::vector<std::string>& durable) : durable_(durable) {}
    Result<LogTicket> append(std::string_view text) override {
        queued_.emplace_back(text);
        return LogTicket{queued_.size() - 1};
    }
    void settle(LogTicket ticket) override { durable_.push_back(queued_.at(ticket)); }
    void withdraw(LogTicket /*ticket*/) override {}
    bool checkpoint_due() const override { return false; }
    Status checkpoint(Engine& /*engine*/) override { return ok_status(); }

  private:
    std::vector<std::string>& durable_;
    std::vector<std::string> queued_;
};

}  // namespace kivdb::test
