// MERGE INTO target [[AS] alias] USING source ON condition WHEN ... cut into its clauses.
//
// The source is a table (or view) name [[AS] alias], or "(query) [AS] alias [(columns)]". Each
// WHEN clause is WHEN [NOT] MATCHED [AND condition] THEN followed by UPDATE SET col = expr, ...,
// DELETE, INSERT [(columns)] VALUES (exprs) | INSERT DEFAULT VALUES, or DO NOTHING. Texts are
// kept as written; nothing is resolved against the catalogs here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dml/insert_statement.h"

namespace kivdb {

enum class MergeAction : std::uint8_t { Update, Delete, Insert, Nothing };

struct MergeClause {
    bool matched = true;
    std::string condition;  // the AND condition; empty: the clause always applies
    MergeAction action = MergeAction::Nothing;
    Assignments assignments;           // UPDATE SET
    std::vector<std::string> columns;  // INSERT (columns); empty: every column in order
    std::vector<std::string> values;   // INSERT VALUES (...); empty: DEFAULT VALUES
};

struct MergeStatement {
    std::string target;
    std::string target_alias;  // the target's name when it has no alias
    std::string source_table;  // as written; empty when the source is a query
    std::string source_query;
    std::string source_alias;
    std::vector<std::string> source_columns;  // renames of the query's columns, in order
    std::string on;
    std::vector<MergeClause> clauses;  // in written order
};

// Fails with "MERGE: missing INTO", "MERGE: missing USING", "MERGE: missing ON",
// "MERGE: missing ON after source" or a message naming the malformed clause.
Result<MergeStatement> parse_merge(std::string_view text);

}  // namespace kivdb
