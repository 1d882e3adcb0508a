// Choosing the rows an UPDATE or DELETE acts on: a key equality is answered by the key
// structure, any other condition by a scan with the compiled filter.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dml/expression_bridge.h"

namespace kivdb {

class Engine;

// Live rows of `table` matching the filter, in storage order.
Result<std::vector<std::size_t>> select_rows(Engine& engine, std::size_t table,
                                             const RowFilter& filter);
// The rows of each of `tables` (a table, then its partitions) that pass `condition`, all
// chosen before any changes; `first` is the condition already compiled for tables[0].
Result<std::vector<std::vector<std::size_t>>> select_statement_rows(
    Engine& engine, const std::vector<std::size_t>& tables, const RowFilter& first,
    std::string_view condition);

// Parts of an UPDATE or DELETE text after its target: the condition (after WHERE) and the
// RETURNING list, both cut at top level outside literals.
struct ConditionAndReturning {
    std::string_view condition;
    std::optional<std::string_view> returning;
};
ConditionAndReturning cut_condition(std::string_view text, std::string_view masked, std::size_t from);

}  // namespace kivdb
