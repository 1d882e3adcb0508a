// Test support for comparing statement roads: an engine whose log keeps the texts of the
// records that became durable, and a result written out as one comparable line.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/statement_log.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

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

// An engine set up by `setup` (unlogged), then logging into `log`.
struct LoggedEngine {
    Engine engine;
    std::vector<std::string> log;
    explicit LoggedEngine(std::initializer_list<const char*> setup) {
        for (const char* sql : setup) EXPECT_TRUE(execute_sql(engine, sql).ok) << sql;
        engine.statement_log = std::make_unique<RecordingLog>(log);
    }
};

// Outcome, message, SQLSTATE, affected count, columns and rows of a result on one line.
inline std::string describe(const QueryResult& r) {
    std::string out = (r.ok ? "ok " : "error ") + r.message + " " + r.sqlstate + " affected " +
                      std::to_string(r.affected) + (r.has_rows ? " rows" : "") + " |";
    for (const auto& c : r.columns) {
        out += " " + c.name + ":" + std::to_string(c.oid) + ":" +
               std::to_string(static_cast<int>(c.value_type));
    }
    for (const auto& row : r.rows) {
        out += " [";
        for (const auto& cell : row) out += cell + ";";
        out += "]";
    }
    return out;
}

}  // namespace kivdb::test
