// Cutting a WITH statement into its CTE definitions and its main statement, and telling a
// query text (one that only reads) from a statement that writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

struct CteDefinition {
    std::string name;                  // as written, double quotes removed
    std::string body;                  // the text inside the CTE's parentheses, trimmed
    std::vector<std::string> columns;  // name (a, b) AS ...: the names given its columns
};

struct WithStatement {
    bool recursive = false;
    std::vector<CteDefinition> ctes;
    std::string main;  // the statement after the last CTE, trimmed
};

// Cuts `text` (beginning with WITH). Fails with "WITH: no main query found after CTE
// definitions", "WITH: no CTE definitions found", "CTE '{}': expected AS", "CTE '{}': expected
// ( after AS" or "CTE '{}': unmatched parenthesis".
Result<WithStatement> parse_with_statement(std::string_view text);

// Whether the main statement of a WITH statement is an INSERT, UPDATE or DELETE.
bool with_statement_writes(std::string_view text);

// Whether `text` is a query: SELECT, VALUES, or WITH whose CTE bodies and main statement are
// queries, possibly inside parentheses. Anything else could write and is no query.
bool is_query_text(std::string_view text);

}  // namespace kivdb
