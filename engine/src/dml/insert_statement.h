// INSERT parsed into a plain record: target, column list, the form and its clauses.
// Parsing needs no engine; exec_insert() runs the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kivdb {

// SET column = expression, in written order.
using Assignments = std::vector<std::pair<std::string, std::string>>;

struct OnConflictClause {
    std::vector<std::string> target;  // conflict columns; empty: any unique conflict
    std::string constraint;           // ON CONFLICT ON CONSTRAINT name (lower-cased)
    std::string target_where;         // ON CONFLICT (cols) WHERE predicate: a partial index
    bool do_update = false;
    Assignments assignments;  // DO UPDATE SET ...
    std::string where;        // DO UPDATE ... WHERE condition (may be empty)
};

enum class InsertForm : std::uint8_t { Values, Select, DefaultValues };

// OVERRIDING SYSTEM VALUE lets explicit values into GENERATED ALWAYS identity columns.
enum class Overriding : std::uint8_t { None, SystemValue, UserValue };

struct InsertStatement {
    std::string table;                 // as written
    std::vector<std::string> columns;  // the column list; empty when none was written
    InsertForm form = InsertForm::Values;
    Overriding overriding = Overriding::None;
    // VALUES: the trimmed item texts per tuple, views into the text given to parse_insert
    // (which must outlive them).
    std::vector<std::vector<std::string_view>> tuples;
    std::string query;  // SELECT form: the query text
    std::optional<OnConflictClause> on_conflict;
    std::optional<std::string> returning;  // the RETURNING list text
};

// Errors: "Missing INTO", "Unmatched (", "Missing VALUES or SELECT",
// "Unmatched ( in INSERT...SELECT", "ON CONFLICT: ..." for a clause that cannot be read.
Result<InsertStatement> parse_insert(std::string_view text);

// "a = 1, b = f(x, y)" -> assignments; a piece without "=" is an error naming it.
Result<Assignments> parse_assignments(std::string_view list);

// Offset of the first top-level (outside literals and parentheses) whole-word keyword in the
// masked text, from `from`.
std::optional<std::size_t> find_top_level_keyword(std::string_view masked, std::string_view keyword,
                                                  std::size_t from = 0);

}  // namespace kivdb
