// UPDATE table SET column = expression [, ...] [WHERE condition] [RETURNING ...].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/value.h"

namespace kivdb {

class Engine;
struct WriteContext;

// Every expression is evaluated on the row as it was before the statement; each new row passes
// the table's constraints (the row never collides with itself) and foreign keys referencing a
// changed key follow their ON UPDATE action. Answers "UPDATE n", a RETURNING row set of the
// updated rows, or an error after which nothing has changed.
QueryResult exec_update(Engine& engine, std::string_view text);

// Writes `values` over the live row at `row` of the context's table as UPDATE does: BEFORE
// UPDATE triggers (which may change the values, or remove the row, which is then skipped),
// SERIAL counters of the `assigned` columns, constraints and ON UPDATE actions, AFTER UPDATE
// triggers. Fails with the violation; the caller reverts the context's journal.
Status update_one_row(WriteContext& ctx, std::size_t row, std::vector<Value> values,
                      const std::vector<std::size_t>& assigned);

// The increment fast path `UPDATE t SET n = n + delta WHERE key = value`, in two steps so that
// the caller can log the statement between them. The plan is taken only where its answer is
// exec_update's: the WHERE column on its own is a PRIMARY KEY or UNIQUE key of an integer
// class, n is an INTEGER, BIGINT or SMALLINT column other than that key and not a GENERATED
// ALWAYS identity, the table is neither immutable nor under row-level security, and the row's
// cell is a number whose sum stays within 64 bits and converts for the column. Anything else is
// declined (nothing) and left to exec_update; planning changes nothing.
struct PointUpdatePlan {
    std::size_t table = 0;
    std::optional<std::size_t> row;  // nothing: no live row holds the key ("UPDATE 0")
    std::size_t column = 0;
    Value value;  // the cell's new value
};
std::optional<PointUpdatePlan> plan_point_update(Engine& engine, std::string_view table,
                                                 std::string_view column, std::int64_t delta,
                                                 std::string_view key_column, std::int64_t key);
// Writes the planned cell through the same row rewrite, constraints and key upkeep as
// exec_update, and answers as it does ("UPDATE 1", "UPDATE 0" or the violation).
QueryResult point_update(Engine& engine, const PointUpdatePlan& plan);

}  // namespace kivdb
