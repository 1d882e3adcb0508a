// The plan a translator fills, with the memory bound every translator shares: a dump repeats a
// table name and a column list in every row it turns into an INSERT, so a hostile text could
// otherwise grow its plan with the square of its size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "migration/migration.h"

namespace kivdb {

// Statement bytes a plan may hold per byte of content, on top of kPlanBytesAllowance.
inline constexpr std::size_t kPlanBytesPerInputByte = 32;
inline constexpr std::size_t kPlanBytesAllowance = std::size_t{64} << 20;

class PlanBuilder {
  public:
    explicit PlanBuilder(std::size_t content_bytes);

    // Appends an action; an "insert" counts in data_rows. Past the bound the action is dropped,
    // counted in `ignored`, and the first drop adds a warning; false then.
    bool add(std::string kind, std::string table, std::string sql);
    // add for an "insert" of one row whose parenthesised values begin at `row_at` of `sql`.
    bool add_row(std::string table, std::string sql, std::size_t row_at);
    // Past the bound: callers skip building statements that would only be dropped.
    bool full() const { return over_; }
    // How many actions the plan holds: the position the next add takes.
    std::size_t size() const { return plan_.statements.size(); }
    // Replaces an earlier action's text, for a later statement of the dump that refines what
    // it made (a column's default, a table's key).
    void rewrite(std::size_t index, std::string sql);
    void add_table(MigrationTable table) { plan_.tables.push_back(std::move(table)); }
    std::size_t table_count() const { return plan_.tables.size(); }
    MigrationTable& table(std::size_t index) { return plan_.tables[index]; }
    void warn(std::string text) { plan_.warnings.push_back(std::move(text)); }
    void count_ignored() { ++plan_.ignored; }

    MigrationPlan finish() { return std::move(plan_); }

  private:
    MigrationPlan plan_;
    std::size_t budget_;
    std::size_t used_ = 0;
    bool over_ = false;
};

}  // namespace kivdb
