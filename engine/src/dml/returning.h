// RETURNING of INSERT, UPDATE and DELETE: the rows the statement wrote or removed, projected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/table_store.h"

namespace kivdb {

// `list` is "*" or items "expression [AS alias]"; a plain column keeps its type, any other
// expression is evaluated on the row and answered as text. The answer carries `tag` and
// `affected` like the statement's command result would.
QueryResult build_returning(const TableDef& table, std::string_view list,
                            const std::vector<std::vector<Value>>& rows, std::string tag,
                            std::uint64_t affected);

// The rows of a RETURNING list answered with the statement's `tag` and `affected` count.
QueryResult returning_rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows,
                             std::string tag, std::uint64_t affected);

}  // namespace kivdb
