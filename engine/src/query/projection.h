// The select list of a query compiled against its relation: one output per result column
// (a star expands to every column of the relation, a USING join's key columns once, or to
// every column of one source).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "query/relation.h"
#include "query/row_expression.h"
#include "query/select_parse.h"

namespace kivdb {

struct OutputColumn {
    std::string name;
    std::string expression;  // as written (empty for star columns)
    bool aliased = false;
    RowExpression value;
};

Result<std::vector<OutputColumn>> build_projection(Engine& engine,
                                                   const std::vector<SelectItem>& items,
                                                   const Relation& rel);

// What a projection reads of each stored row, so that the row is decoded once for all its
// outputs rather than walked again for each; a few outputs that are all plain columns read
// their cells in place instead.
struct ProjectedCells {
    CellSet needed;
    RowValues scratch;
    bool columns_only = false;
};
ProjectedCells projected_cells(const std::vector<OutputColumn>& outputs);

// One result row: a cell per output.
Result<ResultRow> project_row(Engine& engine, std::vector<OutputColumn>& outputs, RowRef row,
                              ProjectedCells& cells);

// Result columns: a plain column keeps its declared type; an expression's column is typed
// from its cells (which may be rewritten to the type's text form).
std::vector<ResultColumn> result_columns(Engine& engine, const std::vector<OutputColumn>& outputs,
                                         const Relation& rel, std::vector<ResultRow>& rows);

}  // namespace kivdb
