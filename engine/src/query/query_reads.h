// What a query's text reads, found without running it: the relations its FROM lists name at any
// depth and the columns of them its names resolve to. Each name is resolved as PostgreSQL binds
// it: against the sources of its own FROM list, then those of the queries around it; an output
// alias, a WITH query's name, another relation's column, a literal or a comment reads nothing.
// A view depends on what its query reads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// The column names of the stored relation (table or view) `name` (lower-cased, schema cut
// off), in order; nothing when no relation of that name is known.
using RelationColumns =
    std::function<std::optional<std::vector<std::string>>(std::string_view name)>;

inline constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// A column a name of the query resolves to.
struct ColumnRead {
    std::string relation;  // lower-cased stored name
    std::string column;    // as the relation names it
    // Where the query writes the column's name: [start, end) of the query text; kNowhere when
    // it is not written there (a star, a USING list, a text the reader could not place).
    std::size_t start = kNowhere;
    std::size_t end = kNowhere;
    // The name is a whole select-list item without an alias: the column's name is the item's.
    bool names_output = false;
    bool star = false;  // read through * or q.*
};

// A relation a FROM list names.
struct RelationRead {
    std::string relation;          // lower-cased stored name
    std::size_t start = kNowhere;  // the name's last part as written, kNowhere when not placed
    std::size_t end = kNowhere;
    bool aliased = false;  // the FROM item gives it an alias
};

// A star of a select list (* or q.*) and the columns it stands for.
struct StarRead {
    std::size_t start = kNowhere;  // the star as written, kNowhere when not placed
    std::size_t end = kNowhere;
    struct Column {
        std::string qualifier;  // the name its source goes by
        std::string relation;   // the stored relation it reads; empty for any other source
        std::string name;
    };
    // Each column in order; empty when the star cannot be written out as a list (a source
    // whose columns are not known, columns USING merges, a star inside an expression).
    std::vector<Column> columns;
    std::vector<std::string> relations;  // the stored relations it reads
};

struct QueryReads {
    // Lower-cased relation names (schema cut off), each once, in written order; the names of
    // the query's own WITH queries are none of them.
    std::vector<std::string> relations;
    std::vector<RelationRead> sources;
    std::vector<ColumnRead> columns;
    // The names of the query's output columns (unquoted names folded to lower case), as far
    // as the text tells them.
    std::vector<std::string> outputs;
    // The stars that read a stored relation.
    std::vector<StarRead> stars;
};

QueryReads query_reads(std::string_view query, const RelationColumns& columns_of);

// Whether the reads take column `column` of relation `relation` (any case).
bool reads_column(const QueryReads& reads, std::string_view relation, std::string_view column);

// Whether the reads name relation `relation` (lower-cased).
bool reads_relation(const QueryReads& reads, std::string_view relation);

}  // namespace kivdb
