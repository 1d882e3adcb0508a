// Portals: statements bound to their parameter values, waiting to run or to hand out their rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"

namespace qorkiv {

struct Portal {
    std::string text;                          // the statement with its parameters in place
    std::vector<std::int16_t> result_formats;  // as Bind gave them
    // Once run (by Describe or the first Execute) the result stays for the following Executes,
    // which hand out its rows from next_row on; the statement never runs twice.
    std::optional<kivdb::QueryResult> result;
    std::size_t next_row = 0;
    // The columns its statement was described with, when it was: the rows are sent as those.
    std::optional<std::vector<kivdb::ResultColumn>> described;
};

// Gives the result's columns the described types, each where its cells read as that type.
void conform_to_description(kivdb::QueryResult& result,
                            const std::vector<kivdb::ResultColumn>& described);

// Whether running the statement may yield rows, so that a Describe of its portal runs it to
// answer the real columns: queries (SELECT, WITH, VALUES, TABLE, SHOW, EXPLAIN), EXECUTE of a
// prepared statement and statements with RETURNING. Other statements run at Execute only.
bool may_return_rows(std::string_view text);

// Whether the text holds no statement (only blanks, comments and semicolons).
bool is_empty_statement(std::string_view text);

// A format code per column from Bind's result format codes: none means text for every column,
// one applies to every column, otherwise there must be one per column. Binary is kept only for
// types that have a binary form here. Fails on a count that fits neither rule.
kivdb::Result<std::vector<std::int16_t>> column_formats(
    std::span<const std::int16_t> requested, const std::vector<kivdb::ResultColumn>& columns);

}  // namespace qorkiv
