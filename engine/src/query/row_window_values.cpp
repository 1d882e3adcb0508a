// LIMIT and OFFSET expressions read into the counts the pipeline windows its rows with.
#include "query/row_window_values.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "core/integer_range.h"
#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/branch_types.h"
#include "expr/select_without_from.h"
#include "query/expression_typing.h"

namespace kivdb {

namespace {

// Turns the text of a LIMIT or OFFSET into an unsigned row count stored in the statement.
// resolve_row_window hands each written expression to read_count, which answers a bare NULL at
// once, parses a quoted literal as bigint input, and evaluates anything else as a SELECT without
// FROM once its type is accepted. Both routes end in one signed count, refused when negative. The
// clause's constant supplies the word for messages and the count that NULL stands for.
struct WindowClause {
    std::string_view name;  // LIMIT or OFFSET, as the messages name it
    std::uint64_t when_null;
};

constexpr WindowClause kLimit{"LIMIT", kNoLimit};
constexpr WindowClause kOffset{"OFFSET", 0};

std::string count_type_message(std::string_view clause, std::string_view type) {
    return "argument of " + std::string(clause) + " must be type bigint, not type " +
           std::string(type);
}

// A quoted literal is bigint input, as PostgreSQL coerces an unknown literal to LIMIT's type.
Result<std::int64_t> bigint_input(std::string_view text) {
    const std::string_view digits = trim(text);
    if (const std::optional<std::int64_t> v = parse_int64_literal(digits)) return *v;
    // Parsing has failed by now, so digits alone after an optional sign mean a number too large:
    // '9223372036854775808' gets the range error, while '1.5' or a lone '-' gets the syntax error.
    const std::string_view unsigned_part =
        !digits.empty() && (digits.front() == '-' || digits.front() == '+') ? digits.substr(1)
                                                                            : digits;
    if (!unsigned_part.empty() &&
        unsigned_part.find_first_not_of("0123456789") == std::string_view::npos) {
        return Error{integer_text_range_error(integer_range_of(ValueType::BigInt), text)};
    }
    return Error{"invalid input syntax for type bigint: \"" + std::string(text) + "\""};
}

// The bigint a computed value casts to: integers as they are, a NUMERIC rounded half away
// from zero, a float half to even; any other type is refused.
Result<std::int64_t> bigint_of_value(const WindowClause& clause, std::string_view value,
                                     std::optional<ValueType> type) {
    // Floats go first because their ties round differently: 2.5 gives 2 here but 3 as a NUMERIC
    // below.
    if (type && is_float_type(*type)) {
        const std::optional<double> f = parse_float_literal(value);
        // The bound sits just under 2^63 (about 9.223e18), since casting a double beyond the int64
        // range is undefined; NaN and infinities stop here too.
        if (!f || !std::isfinite(*f) || std::fabs(*f) >= 9.2e18)
            return Error{"bigint out of range"};
        return static_cast<std::int64_t>(std::nearbyint(*f));
    }
    if (const std::optional<std::int64_t> v = parse_int64_literal(value)) return *v;
    if (const std::optional<Decimal> d = Decimal::parse(value)) {
        if (const std::optional<std::int64_t> v = d->to_int64()) return *v;
        return Error{"bigint out of range"};
    }
    return Error{count_type_message(clause.name, type ? expr::type_display_name(*type) : "text")};
}

Result<std::uint64_t> read_count(Engine& engine, const WindowClause& clause,
                                 std::string_view expression) {
    if (iequals_ascii(trim(expression), "NULL")) return clause.when_null;
    Result<std::int64_t> count = Error{""};
    if (const std::optional<std::string> literal = read_quoted_literal(trim(expression))) {
        count = bigint_input(*literal);
    } else {
        const std::optional<ValueType> type = expression_type(expression, nullptr);
        // Checked before evaluation, so a boolean or date is refused even if its value would be
        // NULL. An expression of undetermined type passes and is judged by its text in
        // bigint_of_value.
        const Status typed = type ? row_count_type(clause.name, *type) : ok_status();
        if (!typed) return Error{typed.error()};
        const QueryResult value =
            eval_select_without_from(engine, "SELECT " + std::string(expression));
        if (!value.ok) return Error{value.message};
        // A result without a row or cell counts as NULL.
        if (value.rows.empty() || value.rows.front().empty()) return clause.when_null;
        const std::string& cell = value.rows.front().front();
        if (is_null_cell(cell)) return clause.when_null;
        count = bigint_of_value(clause, cell, type);
    }
    if (!count) return Error{count.error()};
    // Must precede the unsigned cast, which would turn -1 into 18446744073709551615.
    if (*count < 0) return Error{std::string(clause.name) + " must not be negative"};
    return static_cast<std::uint64_t>(*count);
}

}  // namespace

Status row_count_type(std::string_view clause, ValueType type) {
    if (is_numeric_type(type)) return ok_status();
    return Error{count_type_message(clause, expr::type_display_name(type))};
}

Status resolve_row_window(Engine& engine, SelectStatement& stmt) {
    if (!stmt.limit_expression.empty()) {
        Result<std::uint64_t> limit = read_count(engine, kLimit, stmt.limit_expression);
        if (!limit) return Error{limit.error()};
        stmt.limit = *limit;
        // Emptying the text marks the clause as resolved, so a second call keeps the stored count.
        // LIMIT is already replaced if OFFSET then fails.
        stmt.limit_expression.clear();
    }
    if (!stmt.offset_expression.empty()) {
        Result<std::uint64_t> offset = read_count(engine, kOffset, stmt.offset_expression);
        if (!offset) return Error{offset.error()};
        stmt.offset = *offset;
        stmt.offset_expression.clear();
    }
    return ok_status();
}

}  // namespace kivdb
