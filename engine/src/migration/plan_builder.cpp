/*
 * Collects translated statements into one plan, charging each for its three strings plus its
 * MigrationAction. After the first statement that does not fit, the builder stays full, and later
 * ones are refused and counted as ignored even if they are small.
 */
#include "migration/plan_builder.h"

#include <limits>
#include <utility>

namespace kivdb {

// Dividing first keeps the product from overflowing; content too large for it gets the largest
// size_t instead. Ten content bytes give 320 plus the 64 MiB allowance.
PlanBuilder::PlanBuilder(std::size_t content_bytes)
    : budget_(content_bytes > (std::numeric_limits<std::size_t>::max() - kPlanBytesAllowance) /
                                  kPlanBytesPerInputByte
                  ? std::numeric_limits<std::size_t>::max()
                  : content_bytes * kPlanBytesPerInputByte + kPlanBytesAllowance) {}

bool PlanBuilder::add(std::string kind, std::string table, std::string sql) {
    const std::size_t bytes = sizeof(MigrationAction) + kind.size() + table.size() + sql.size();
    if (over_ || bytes > budget_ - used_) {
        if (!over_) {
            warn("Import too large to translate: statements past " + std::to_string(budget_) +
                 " bytes were left out");
        }
        over_ = true;
        ++plan_.ignored;
        return false;
    }
    used_ += bytes;
    if (kind == "insert") ++plan_.data_rows;
    plan_.statements.push_back(MigrationAction{std::move(sql), std::move(table), std::move(kind)});
    return true;
}

bool PlanBuilder::add_row(std::string table, std::string sql, std::size_t row_at) {
    if (!add("insert", std::move(table), std::move(sql))) return false;
    // add has just appended this row's action, so back() is that action.
    plan_.statements.back().row_at = row_at;
    return true;
}

void PlanBuilder::rewrite(std::size_t index, std::string sql) {
    std::string& old = plan_.statements[index].sql;
    used_ = used_ - old.size() + sql.size();
    old = std::move(sql);
}

}  // namespace kivdb
