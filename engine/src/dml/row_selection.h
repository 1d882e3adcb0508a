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
std::vector<std::size_t> select_rows(Engine& engine, std::size_t table, const RowFilter& filter);

// Parts of an UPDATE or DELETE text after its target: the condition (after WHERE) and the
// RETURNING list, both cut at top level outside literals.
struct ConditionAndReturning {
    std::string_view condition;
    std::optional<std::string_view> returning;
};
ConditionAndReturning cut_condition(std::string_view text, std::string_view masked, std::size_t from);

}  // namespace kivdb
