// The statistics ANALYZE gathers over one table's live rows, each value measured by its display
// text.
#pragma once

#include <cstdint>

#include "compat/feature_records.h"
#include "core/table_store.h"

namespace kivdb {

// One pass over the live rows of `table`: per column the smallest and largest text in byte
// order, the number of different texts, of NULLs and the average byte length; the live row
// count and the average row length (each non-null value counts its bytes plus 8). Averages
// divide by the row count (1 for an empty table), rounded down.
TableStats compute_table_stats(const TableDef& table, const RowList& rows, std::uint64_t now);

}  // namespace kivdb
