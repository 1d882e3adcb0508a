// CHECK conditions through the compiled evaluator, and the integer arithmetic of join items.
#include "expr/row_condition.h"

#include <optional>

#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// Holds two separate evaluators. A CHECK condition is compiled by compile_expr and run against a
// row, and its text result is reduced to holds or does not hold. Join item arithmetic has no
// compiled form: row_arith cuts the expression text at an operator, evaluates the parts by
// recursion and ends at literals, numbers and columns. Values travel between the steps as text,
// with NULL and errors as special texts, so each step has to test for those before it uses a part.
constexpr int kMaxArithDepth = 100;

// The missing cases are handled one by one because npos is the largest size_t, so std::max would
// prefer it to a real position.
std::optional<std::size_t> find_last(std::string_view text, std::string_view a,
                                     std::string_view b) {
    const std::size_t pa = text.rfind(a);
    const std::size_t pb = text.rfind(b);
    if (pa == std::string_view::npos && pb == std::string_view::npos) return std::nullopt;
    if (pa == std::string_view::npos) return pb;
    if (pb == std::string_view::npos) return pa;
    return std::max(pa, pb);
}

// A name without a qualifier takes the first column so called, whatever its qualifier. An unknown
// column, or a position beyond the row, gives NULL.
std::string column_value(std::string_view t, std::span<const Value> row,
                         std::span<const RowArithColumn> columns) {
    const std::size_t dot = t.find('.');
    const std::string_view qualifier = dot == std::string_view::npos ? std::string_view{}
                                                                     : t.substr(0, dot);
    const std::string_view name = dot == std::string_view::npos ? t : t.substr(dot + 1);
    for (const auto& column : columns) {
        if (!iequals_ascii(column.column_name, name)) continue;
        if (!qualifier.empty() && !iequals_ascii(column.qualifier, qualifier)) continue;
        return column.position < row.size() ? value_to_text(row[column.position]) : null_text();
    }
    return null_text();
}

// The operator that binds loosest is cut first: ||, then + and -, then * and /. Thus 1 || 2 + 3
// gives the pieces 1 and 5 and the text 15.
std::string row_arith(std::string_view expression, std::span<const Value> row,
                      std::span<const RowArithColumn> columns, int depth) {
    const std::string_view t = trim(expression);
    // In a chain of operators the left part recurses once per operator, so long chains use up
    // depth too; past the limit the result is NULL.
    if (depth > kMaxArithDepth) return null_text();
    if (t.find("||") != std::string_view::npos) {
        std::string out;
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = t.find("||", start);
            const std::string piece =
                row_arith(t.substr(start, bar == std::string_view::npos ? bar : bar - start),
                          row, columns, depth + 1);
            // The first NULL or error from the left becomes the whole result, and later pieces are
            // not evaluated.
            if (is_null_text(piece) || is_error_text(piece)) return piece;
            out += piece;
            if (bar == std::string_view::npos) return out;
            start = bar + 2;
        }
    }
    // Cutting at the last operator makes chains left-associative: 10 - 3 - 2 splits into 10 - 3
    // and 2 and gives 5. Looking for + and - first gives * and / the tighter binding: 2 + 3 * 4 is
    // 2 plus 12. The operators are found only with a space on both sides.
    auto split = find_last(t, " + ", " - ");
    if (!split) split = find_last(t, " * ", " / ");
    if (split) {
        const std::string left = row_arith(t.substr(0, *split), row, columns, depth + 1);
        const std::string right = row_arith(t.substr(*split + 3), row, columns, depth + 1);
        // Errors are passed on before the parts are parsed as integers; otherwise an error text
        // would fail to parse and turn into NULL.
        if (is_error_text(left)) return left;
        if (is_error_text(right)) return right;
        const auto a = parse_int64_literal(left);
        const auto b = parse_int64_literal(right);
        if (!a || !b) return null_text();
        std::int64_t out = 0;
        bool overflow = false;
        // The match begins at a space, so the operator is one character further on and the right
        // part three.
        switch (t[*split + 1]) {
            case '+': overflow = __builtin_add_overflow(*a, *b, &out); break;
            case '-': overflow = __builtin_sub_overflow(*a, *b, &out); break;
            case '*': overflow = __builtin_mul_overflow(*a, *b, &out); break;
            default:
                if (*b == 0) return null_text();
                // This is the one quotient that does not fit in 64 bits, so it is caught before
                // the division, which would be undefined.
                overflow = *a == INT64_MIN && *b == -1;
                if (!overflow) out = *a / *b;
        }
        return overflow ? make_error_text("bigint out of range") : std::to_string(out);
    }
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
        return unquote_sql_literal(t);
    }
    if (const auto n = parse_int64_literal(t)) return std::to_string(*n);
    return column_value(t, row, columns);
}

}  // namespace

bool CompiledRowCondition::holds(std::span<const Value> row, const TableDef& table) const {
    const std::string value = condition_.eval(row, table);
    if (is_error_text(value)) return true;
    // Only a definite False fails the row; an unknown result passes, as SQL defines for CHECK.
    return truth_of(value) != Truth::False;
}

CompiledRowCondition compile_row_condition(std::string_view condition, const TableDef& table) {
    return CompiledRowCondition(compile_expr(condition, table));
}

// Compiles the condition on every call. For many rows, keep the result of compile_row_condition
// and call holds on it.
bool eval_row_condition(std::string_view condition, std::span<const Value> row,
                        const TableDef& table) {
    return compile_row_condition(condition, table).holds(row, table);
}

std::string eval_row_arith(std::string_view expression, std::span<const Value> row,
                           std::span<const RowArithColumn> columns) {
    return row_arith(expression, row, columns, 0);
}

}  // namespace kivdb
