// The statement dispatch table: every statement group in first-match order.
#pragma once

#include <span>
#include <string_view>

#include "statement/dispatch_row.h"

namespace kivdb {

// The rows execute_sql walks after normalisation. The last row takes every statement: the
// write-ahead stage, the DDL and DML dispatch and the common exit.
std::span<const DispatchRow> statement_dispatch_table();

// The group of the first row that takes a normalised statement text ("modifying statement"
// for everything that goes on to the write-ahead stage).
std::string_view statement_group(const Engine& engine, std::string_view text);

}  // namespace kivdb
