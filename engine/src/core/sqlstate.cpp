// Message families and their SQLSTATEs.
#include "core/sqlstate.h"

namespace kivdb {

namespace {

// A message belongs to a family when it begins with `starts` and holds `contains` (an empty
// part matches anything). The first family that matches gives the code.
struct Family {
    // Tested against the front of the message, byte for byte and with case. "Column '" and "column
    // \"" are therefore different families, told apart by the capital and the quote mark, although
    // both can give 42703. An empty view is a prefix of everything, so such a row relies on
    // `contains` alone.
    std::string_view starts;
    // Searched in the whole message from its first byte, not just after `starts`, so the two parts
    // may overlap. With "cannot execute " and " in a read-only transaction", the text "cannot
    // execute in a read-only transaction" matches both, sharing one space. No row leaves both
    // parts empty; one that did would match every message and hide all the rows below it.
    std::string_view contains;
    // Five characters: the first two are the class, the other three the condition within it.
    // Several rows may share a code, as the many 42P01 rows do, so a code does not lead back to a
    // single row.
    std::string_view code;
};

// Order is part of the table: a narrow row must stand above a broader one that also matches.
// `column "a" already exists` gets 42701 only because its row precedes the bare "already exists"
// of 42P07. "interval out of range" gets 22008 above the general "out of range" of 22003, and
// "invalid input syntax for type date" gets 22007 above the plain 22P02 row. When adding a row,
// check the rows above it, above all those with an empty `starts`, which match at any position.
constexpr Family kFamilies[] = {
    // Classes 53 and 58: the log could not be written (the disk is full, or another I/O error).
    {"WAL write failed", "No space left on device", "53100"},
    {"WAL write failed", "", "58030"},
    // Class 25: invalid transaction state; class 3B: savepoint exception.
    {"cannot execute ", " in a read-only transaction", "25006"},
    {"", " can only be used in a transaction", "25P01"},
    {"Savepoint '", "' does not exist", "3B001"},
    // Class 23: integrity constraint violation.
    {"", "duplicate key value violates unique constraint \"", "23505"},
    {"could not create unique index \"", "", "23505"},
    {"", "violates not-null constraint", "23502"},
    {"column \"", "\" contains null values", "23502"},
    {"", "violates foreign key constraint \"", "23503"},
    {"", "violates check constraint \"", "23514"},
    {"check constraint \"", "\" is violated by some row", "23514"},
    // Class 42: missing and duplicate objects, syntax.
    {"column \"", "\" specified more than once", "42701"},
    {"column \"", "\" already exists", "42701"},
    {"MATCH PARTIAL not yet implemented", "", "0A000"},
    {"EXCLUDE constraints are not supported", "", "0A000"},
    {"DEFERRABLE UNIQUE NULLS NOT DISTINCT is not yet implemented", "", "0A000"},
    {"constraint declared INITIALLY DEFERRED must be DEFERRABLE", "", "42601"},
    {"ON CONFLICT does not support deferrable unique constraints", "", "55000"},
    {"cannot use a deferrable ", " for referenced table \"", "55000"},
    {"", "already exists", "42P07"},
    {"Table '", "' not found", "42P01"},
    {"Table '", "' does not exist", "42P01"},
    {"View '", "' does not exist", "42P01"},
    {"Materialized view '", "' not found", "42P01"},
    {"Sequence '", "' does not exist", "42P01"},
    {"relation \"", "\" does not exist", "42P01"},
    {"missing FROM-clause entry for table \"", "", "42P01"},
    {"cannot cast type ", "", "42846"},
    {"column reference \"", "\" is ambiguous", "42702"},
    {"COPY FROM: table '", "' not found", "42P01"},
    {"COPY TO: table '", "' not found", "42P01"},
    {"column \"", "\" must appear in the GROUP BY clause", "42803"},
    {"aggregate functions are not allowed in GROUP BY", "", "42803"},
    {"Column '", "' not found", "42703"},
    {"column or expression '", "' does not exist", "42703"},
    {"column ", " does not exist", "42703"},
    {"function ", " does not exist", "42883"},
    {"operator does not exist: ", "", "42883"},
    {"type \"", "\" does not exist", "42704"},
    {"tablesample method ", " does not exist", "42704"},
    {"tablesample method ", " requires ", "2202H"},
    {"TABLESAMPLE clause can only be applied to ", "", "0A000"},
    {"constraint in ON CONFLICT clause has no associated index", "", "42809"},
    {"constraint \"", "\" does not exist", "42704"},
    {"syntax error", "", "42601"},
    {"ON CONFLICT DO UPDATE requires inference specification", "", "42601"},
    {"cannot determine type of empty array", "", "42P18"},
    {"table name \"", "\" specified more than once", "42712"},
    {"too many grouping sets present", "", "54001"},
    {"CUBE is limited to ", "", "54001"},
    {"arguments to GROUPING must be grouping expressions", "", "42803"},
    {"argument of ", "must be type boolean", "42804"},
    {"argument of ", "must be type bigint", "42804"},
    {"LIMIT #,# syntax is not supported", "", "42601"},
    {"", " cannot be matched", "42804"},
    {"array subscript must have type integer", "", "42804"},
    {"cannot subscript type", "", "42804"},
    {"WITH query \"", "columns specified", "42P10"},
    {"there is no unique or exclusion constraint matching the ON CONFLICT", "", "42P10"},
    {"SELECT DISTINCT ON expressions must match initial ORDER BY expressions", "", "42P10"},
    {"cannot insert a non-DEFAULT value into column", "", "428C9"},
    {"column \"", "\" can only be updated to DEFAULT", "428C9"},
    {"column \"", "\" is a generated column", "42P10"},
    {"cannot use generated column \"", "\" in column generation expression", "42P17"},
    {"generation expression is not immutable", "", "42P17"},
    {"foreign key constraint \"", "\" cannot be implemented", "42804"},
    {"functions in index predicate must be marked IMMUTABLE", "", "42P17"},
    {"cannot use subquery in column generation expression", "", "0A000"},
    {"aggregate functions are not allowed in column generation expressions", "", "42803"},
    {"window functions are not allowed in column generation expressions", "", "42P20"},
    {"both default and generation expression specified for column \"", "", "42601"},
    {"both identity and generation expression specified for column \"", "", "42601"},
    {"multiple generation clauses specified for column \"", "", "42601"},
    {"for a generated column, GENERATED ALWAYS must be specified", "", "42601"},
    {"Unsupported", "", "42601"},
    {"recursive reference to query \"", "\" must not appear ", "42P19"},
    {"frame starting from ", "", "42P20"},
    {"frame start cannot be ", "", "42P20"},
    {"frame end cannot be ", "", "42P20"},
    {"invalid Unicode escape value", "", "42601"},
    {"invalid Unicode surrogate pair", "", "42601"},
    // Class 22: data exception.
    // The template functions (to_char, to_date, to_timestamp, to_number) and their templates.
    {"invalid format specification for an interval value", "", "22007"},
    {"invalid value \"", "\" for \"", "22007"},
    {"source string too short for \"", "\" formatting field", "22007"},
    {"conflicting values for \"", "\" field in formatting string", "22007"},
    {"invalid combination of date conventions", "", "22007"},
    {"hour \"", "\" is invalid for the 12-hour clock", "22007"},
    {"cannot calculate day of year without year information", "", "22007"},
    {"invalid input string for \"Y,YYY\"", "", "22007"},
    {"value for \"", "\" in source string is out of range", "22008"},
    {"formatting field \"", "\" is only supported in to_char", "0A000"},
    {"\"", "\" not supported for input", "0A000"},
    {"multiple decimal points", "", "42601"},
    {"cannot use \"", "", "42601"},
    {"\"", "\" is not a number", "22P02"},
    {"\"", "\" must be ahead of \"PR\"", "42601"},
    {"\"EEEE\" must be the last pattern used", "", "42601"},
    {"\"EEEE\" is incompatible with other formats", "", "42601"},
    {"", "invalid byte sequence for encoding \"UTF8\"", "22021"},
    {"invalid Unicode escape", "", "22025"},
    {"", "division by zero", "22012"},
    {"", "date/time field value out of range", "22008"},
    {"time zone displacement out of range", "", "22009"},
    {"interval out of range", "", "22008"},
    {"interval field value out of range", "", "22015"},
    {"timestamp out of range", "", "22008"},
    {"date out of range", "", "22008"},
    {"date field value out of range", "", "22008"},
    {"time field value out of range", "", "22008"},
    {"cannot convert NaN to", "", "0A000"},
    {"", "out of range", "22003"},
    {"numeric field overflow", "", "22003"},
    {"value overflows numeric format", "", "22003"},
    {"NUMERIC ", " must be between ", "22023"},
    {"factorial of a negative number is undefined", "", "22003"},
    {"", "step size cannot ", "22023"},
    {"invalid value for parameter \"", "", "22023"},
    {"unit \"", "\" not recognized for type", "22023"},
    {"unit \"", "\" not supported for type", "0A000"},
    {"time zone \"", "\" not recognized", "22023"},
    {"unrecognized configuration parameter \"", "", "42704"},
    {"argument of ntile must be greater than zero", "", "22014"},
    {"invalid regular expression", "", "2201B"},
    {"LIMIT must not be negative", "", "2201W"},
    {"OFFSET must not be negative", "", "2201X"},
    {"initial position must not be null", "", "22004"},
    {"TABLESAMPLE parameter cannot be null", "", "2202H"},
    {"sample percentage must be between 0 and 100", "", "2202H"},
    {"TABLESAMPLE REPEATABLE parameter cannot be null", "", "2202G"},
    {"cannot take square root of a negative number", "", "2201F"},
    {"zero raised to a negative power is undefined", "", "2201F"},
    {"a negative number raised to a non-integer power yields a complex result", "", "2201F"},
    {"cannot take logarithm of ", "", "2201E"},
    {"count must be greater than zero", "", "2201G"},
    {"lower bound cannot equal upper bound", "", "2201G"},
    {"operand, lower bound, and upper bound cannot be NaN", "", "2201G"},
    {"lower and upper bounds must be finite", "", "2201G"},
    {"setval: value ", "is out of bounds for sequence", "22003"},
    {"nextval: reached ", "value of sequence", "2200H"},
    {"malformed array literal", "", "22P02"},
    {"upper bound cannot be less than lower bound", "", "2202E"},
    {"LIKE pattern must not end with escape character", "", "22025"},
    {"invalid escape string", "", "22025"},
    // Dates and times refuse a text they cannot read with 22007, other types with 22P02.
    {"invalid input syntax for type time", "", "22007"},
    {"invalid input syntax for type date", "", "22007"},
    {"invalid input syntax for type interval", "", "22007"},
    {"invalid input syntax", "", "22P02"},
    {"value too long", "", "22001"},
    {"invalid symbol ", "while decoding base64", "22023"},
    {"invalid base64 end sequence", "", "22023"},
    {"invalid hexadecimal ", "", "22023"},
    // The JSON functions' and operators' refusals of a value of the wrong kind.
    {"cannot delete from ", "", "22023"},
    {"cannot get array length of a ", "", "22023"},
    {"cannot set path in scalar", "", "22023"},
    {"cannot call ", " on a", "22023"},
    {"cannot extract elements from ", "", "22023"},
    {"argument list must have even number of elements", "", "22023"},
    {"path element at position ", " is not an integer", "22P02"},
    // Class 21: cardinality violation.
    {"more than one row returned by a subquery", "", "21000"},
    {"ON CONFLICT DO UPDATE command cannot affect row a second time", "", "21000"},
    // Class 55: object not in prerequisite state.
    {"currval of sequence \"", "is not yet defined in this session", "55000"},
    {"lastval is not yet defined in this session", "", "55000"},
    // Classes 57 and 53: operator intervention and insufficient resources.
    {"canceling statement", "", "57014"},
    {"out of memory", "", "53200"},
};

}  // namespace

// Classifies by wording alone, so rewording a message elsewhere can change or lose the code a
// client receives; the table has to change with it. The view is taken by value, so cutting the
// COPY prefix moves only this local copy and leaves the caller's text as it was. An empty message
// matches no row and gets the empty code.
std::string_view sqlstate_for_message(std::string_view message) {
    // A COPY row's refusal names its line before the reason, whose code it keeps.
    if (message.starts_with("COPY ")) {
        // Finds where the line number is named. Messages about the command itself, such as "COPY
        // FROM: table 't' not found", have no such part; `line` is then npos and the message stays
        // whole for its own row in the table.
        const std::size_t line = message.find(", line ");
        // Searching from `line` skips an earlier ": ", such as the one in "COPY FROM: ", and stops
        // at the first one after the line number, so a reason that holds ": " itself is kept
        // entire. When `line` is npos the search starts past the end and also gives npos, so no
        // check is needed in between.
        const std::size_t reason = message.find(": ", line);
        // The test on `reason` matters because npos + 2 wraps round to 1, which would cut the
        // first letter off the message and stop every row that expects "COPY " at the front from
        // matching.
        if (line != std::string_view::npos && reason != std::string_view::npos) {
            message.remove_prefix(reason + 2);
        }
    }
    // Runs in table order and stops at the first match, so a message that fits several rows takes
    // the earliest. "WAL write failed: No space left on device" fits the first two rows and gets
    // 53100, not 58030.
    for (const Family& family : kFamilies) {
        // The prefix test comes first because it is cheap and rules out most rows before the
        // search through the whole text. An empty `contains` needs no special case: finding an
        // empty view gives position 0, which is not npos.
        if (message.starts_with(family.starts) &&
            message.find(family.contains) != std::string_view::npos) {
            // The view refers to a string literal in the table, so it stays valid after `message`
            // and the text behind it are gone.
            return family.code;
        }
    }
    // A view of length zero whose data() is null. Callers should test empty() and not pass data()
    // on as a C string.
    return {};
}

}  // namespace kivdb
