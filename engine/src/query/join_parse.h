// The FROM list: its sources (tables or parenthesised subqueries, each with an alias) and the
// joins between them, in written order. A comma is a cross join.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "query/table_sample.h"

namespace kivdb {

enum class JoinKind : std::uint8_t { Inner, Left, Right, Full, Cross };

// The table name of a ROWS FROM (f(...), g(...)) source, whose calls are its arguments: no
// stored name, which a quoted identifier would need to spell with its blank.
inline constexpr std::string_view kRowsFrom = "ROWS FROM";

struct JoinSource {
    std::string table;     // table name as written (schema prefix removed); empty for a subquery
    std::string schema;    // the schema prefix as written, double quotes removed; often empty
    std::string subquery;  // text inside the parentheses of a derived table
    // A join nested as one side of another ("a JOIN b JOIN c ON x ON y" joins a to "b JOIN c
    // ON x"), as its text; its columns keep the names of the sources inside it. No alias.
    std::string join_group;
    std::string alias;     // the alias, else the table name
    // A table function written name(arguments): the text inside its parentheses.
    std::optional<std::string> call_arguments;
    std::vector<std::string> column_aliases;  // alias(a, b, ...)
    bool with_ordinality = false;             // name(arguments) WITH ORDINALITY
    bool lateral = false;                     // LATERAL (subquery): runs once per left row
    std::optional<TableSample> sample;        // TABLESAMPLE method (arguments) [REPEATABLE]
    bool alias_written = false;
};

struct JoinItem {
    JoinKind kind = JoinKind::Inner;
    JoinSource source;
    std::string on;                   // ON condition as written
    std::vector<std::string> using_columns;
    bool natural = false;             // NATURAL: USING the names both sides have
    bool comma = false;               // written as ", source"

    // Whether the join shows the columns it matches on once (USING or NATURAL).
    bool merges_columns() const { return natural || !using_columns.empty(); }
};

struct FromList {
    JoinSource first;
    std::vector<JoinItem> joins;
};

// An unaliased parenthesised join group that opens the list is read as its joins; a join
// written as another join's right side becomes a source of its own (JoinSource::join_group).
Result<FromList> parse_from_list(std::string_view from);

// The names a source goes by: its alias when one is written, which hides its table's name,
// else its table as written, schema and all (a join group's sources not included).
void add_plain_source_names(const JoinSource& source, std::vector<std::string>& names);

}  // namespace kivdb
