// Rows of a partitioned table as UPDATE and DELETE reach them: the statement acts on the table
// it names and on every partition below it, and an UPDATE whose new values another partition
// accepts moves the row there, as PostgreSQL does.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/result.h"
#include "core/value.h"
#include "dml/referential_actions.h"

namespace kivdb {

class Engine;
struct WriteContext;

// The tables a statement naming `table` acts on: the table itself, then its partitions.
std::vector<std::size_t> statement_tables(const Engine& engine, std::size_t table);

// Where a row of the partitioned table `root` with these values belongs when it is not in
// `current`: the partition whose bound accepts it (root itself when none does). Nothing when the
// row may stay in `current` (its partition, or one below it, still accepts it).
std::optional<std::size_t> new_home(const Engine& engine, std::size_t root, std::size_t current,
                                    const std::vector<Value>& values);

// Moves the live row at `row` of the context's table to `to`: removed where it is (the ON
// DELETE actions of foreign keys apply) and stored in `to` through its checks. The move counts
// as an updated row and is a written row of the context (for RETURNING).
Status move_row(WriteContext& ctx, std::size_t row, std::size_t to, std::vector<Value> values);

}  // namespace kivdb
