// WHERE compilation: finding the clause, cutting it into conditions, and turning each
// condition into a typed predicate or, failing that, a compiled general condition.
#include "expr/where.h"

#include <algorithm>
#include <array>

#include "core/boolean_text.h"
#include "core/decimal.h"
#include "core/integer_range.h"
#include "core/interval_input.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/uuid_text.h"
#include "core/zoned_time.h"
#include "expr/functions/datetime_parts.h"
#include "expr/pattern_match.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The clause text after the first top-level word WHERE, up to its end keywords.
std::optional<std::string_view> find_clause(std::string_view statement) {
    const std::string upper = to_upper_ascii(statement);
    const TopLevelMap top(statement);
    std::optional<std::size_t> start;
    for (auto pos = top.find(upper, "WHERE"); pos; pos = top.find(upper, "WHERE", *pos + 1)) {
        const bool word_start = *pos == 0 || is_space(upper[*pos - 1]);
        const bool word_end = *pos + 5 < upper.size() && is_space(upper[*pos + 5]);
        if (word_start && word_end) {
            start = *pos + 6;
            break;
        }
    }
    if (!start) return std::nullopt;
    std::string_view clause = statement.substr(*start);
    const std::string clause_upper = upper.substr(*start);
    const TopLevelMap clause_top(clause);
    std::size_t end = clause.size();
    static constexpr std::array<std::string_view, 5> kEnds = {" ORDER BY", " LIMIT ", " GROUP BY",
                                                              " HAVING ", ";"};
    for (const auto keyword : kEnds) {
        if (const auto pos = clause_top.find(clause_upper, keyword)) end = std::min(end, *pos);
    }
    return clause.substr(0, end);
}

// A literal operand: a quoted string, a number, NULL, TRUE or FALSE, or a date written
// `DATE 'yyyy-mm-dd'`. Its unquoted text, or nothing when the operand is an expression to
// evaluate.
struct PlainLiteral {
    std::string text;
    bool is_null = false;
    bool date = false;  // written as a DATE literal: compares as the date it names
};

// `DATE 'yyyy-mm-dd'`: the quoted date, which a date or timestamp column compares with as it
// compares with the quoted text alone (midnight of that day).
std::optional<PlainLiteral> date_literal(std::string_view t) {
    if (t.size() < 5 || !iequals_ascii(t.substr(0, 4), "DATE") || whitespace_length_at(t, 4) == 0) {
        return std::nullopt;
    }
    auto quoted = read_quoted_literal(trim(t.substr(4)));
    const bool day = quoted && quoted->size() == 10 && (*quoted)[4] == '-' && (*quoted)[7] == '-' &&
                     std::all_of(quoted->begin(), quoted->end(),
                                 [](char c) { return c == '-' || is_ascii_digit(c); });
    if (!day) return std::nullopt;
    return PlainLiteral{std::move(*quoted), false, true};
}

std::optional<PlainLiteral> plain_literal(std::string_view raw) {
    std::string_view t = trim(raw);
    while (!t.empty() && t.back() == ';') t.remove_suffix(1);
    t = trim(t);
    if (auto quoted = read_quoted_literal(t)) return PlainLiteral{std::move(*quoted), false};
    if (auto date = date_literal(t)) return date;
    if (parse_float_literal(t)) return PlainLiteral{std::string(t), false};
    const std::string upper = to_upper_ascii(t);
    if (upper == "NULL") return PlainLiteral{std::string(), true};
    if (upper == "TRUE" || upper == "FALSE") return PlainLiteral{std::string(t), false};
    return std::nullopt;
}

std::optional<std::size_t> resolve_column(const TableDef& table, std::string_view column_text) {
    // Only a name reference names a column: the text after the last dot of an expression
    // (1 = book.author_id) is no column of its own.
    const std::optional<std::vector<std::string>> parts = read_name_reference(column_text);
    if (!parts || parts->empty()) return std::nullopt;
    const std::string_view name = parts->back();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (iequals_ascii(table.columns[i].name, name)) return i;
    }
    return std::nullopt;
}

Value typed_literal(const PlainLiteral& literal, ValueType type) {
    if (literal.is_null) return Value::null();
    // Quote the text again so that parse_value reads it as one literal, blanks and all.
    std::string quoted = "'";
    for (const char c : literal.text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    return parse_value(quoted, type);
}

// Whether the literal reads exactly as a value of the column's type: 72.5 does not fit an
// INTEGER column (parsing would lose the fraction), so such a comparison is evaluated by the
// general evaluator, which compares the numbers as they are.
bool literal_fits(const PlainLiteral& literal, ValueType type) {
    if (literal.is_null) return true;
    // Any other column compares with a date as a date, or not at all.
    if (literal.date && type != ValueType::Date && type != ValueType::Timestamp &&
        type != ValueType::TimestampTz) {
        return false;
    }
    const std::string_view t = literal.text;
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial: {
            // One past the type's range is refused by the general evaluator.
            const std::optional<std::int64_t> n = parse_int64_literal(t);
            return n && !integer_range_error(integer_range_of(type), *n);
        }
        case ValueType::Numeric:
            return Decimal::parse(t).has_value();
        case ValueType::Real:
        case ValueType::DoublePrecision:
            return parse_float_literal(t).has_value();
        // A date or time literal that does not read is refused by the general evaluator, in
        // PostgreSQL's words, rather than compared as a zero.
        case ValueType::Time:
            return parse_time_of_day(t).ok();
        case ValueType::TimeTz:
            return parse_zoned_time(t).ok();
        case ValueType::Date:
        case ValueType::Timestamp:
        case ValueType::TimestampTz:
            return fn::parse_timestamp_parts(t).ok();
        // A text that is no boolean is refused by the general evaluator.
        case ValueType::Boolean:
            return parse_boolean_text(t).has_value();
        // So is a text that is no interval.
        case ValueType::Interval:
            return !interval_input_error(t).has_value();
        // A UUID literal in another spelling (upper case, braces) or no UUID at all goes to
        // the general evaluator, which reads it as UUID input.
        case ValueType::Uuid: {
            const Result<std::string> uuid = read_uuid(t);
            return uuid && *uuid == t;
        }
        // A JSON value compares as jsonb (by value, keys in any order), which the stored
        // text alone does not show.
        case ValueType::Json:
        case ValueType::Jsonb:
            return false;
        // An array compares element by element in its element type ({9} < {10} for integers,
        // {1.0} = {1} for NUMERIC), which its stored text alone does not show.
        case ValueType::Array:
            return false;
        // A CHAR compares without its trailing blanks ('ab' meets 'ab  '), which its stored
        // padded text alone does not show.
        case ValueType::Char:
            return false;
        default:
            return true;
    }
}

Result<WherePredicate> general_condition(std::string_view condition, const TableDef& table) {
    WherePredicate p;
    p.op = PredicateOp::Expression;
    p.literal = std::string(condition);
    p.condition = compile_expr(condition, table);
    const std::string error = p.condition.compile_error();
    if (!error.empty()) return Error{error_message_of(error)};
    return p;
}

std::optional<WherePredicate> null_test(std::string_view condition, const std::string& upper,
                                        const TableDef& table) {
    for (const bool negated : {false, true}) {
        const std::string_view suffix = negated ? " IS NOT NULL" : " IS NULL";
        if (!upper.ends_with(suffix)) continue;
        const auto column =
            resolve_column(table, trim(condition.substr(0, condition.size() - suffix.size())));
        if (!column) return std::nullopt;
        WherePredicate p;
        p.op = negated ? PredicateOp::IsNotNull : PredicateOp::IsNull;
        p.column_index = *column;
        return p;
    }
    return std::nullopt;
}

std::optional<WherePredicate> between_test(std::string_view condition, const std::string& upper,
                                           const TableDef& table) {
    const std::size_t pos = upper.find(" BETWEEN ");
    if (pos == std::string::npos) return std::nullopt;
    const std::size_t rest = pos + 9;
    const std::size_t and_pos = upper.find(" AND ", rest);
    if (and_pos == std::string::npos) return std::nullopt;
    const auto column = resolve_column(table, trim(condition.substr(0, pos)));
    const auto low = plain_literal(condition.substr(rest, and_pos - rest));
    const auto high = plain_literal(condition.substr(and_pos + 5));
    if (!column || !low || !high) return std::nullopt;
    const ValueType type = table.columns[*column].value_type;
    if (!literal_fits(*low, type) || !literal_fits(*high, type)) return std::nullopt;
    WherePredicate p;
    p.op = PredicateOp::Between;
    p.column_index = *column;
    p.low = low->text;
    p.high = high->text;
    p.low_value = typed_literal(*low, type);
    p.high_value = typed_literal(*high, type);
    p.has_null_operand = low->is_null || high->is_null;
    return p;
}

struct KeywordForm {
    std::string_view keyword;
    PredicateOp op;
};

// The regular-expression operators are no simple predicate: the expression compiler reads
// them (expr/compile_regex.cpp).
constexpr std::array<KeywordForm, 4> kPatternForms = {{
    {" NOT ILIKE ", PredicateOp::NotILike},
    {" NOT LIKE ", PredicateOp::NotLike},
    {" ILIKE ", PredicateOp::ILike},
    {" LIKE ", PredicateOp::Like},
}};

// nullopt: not this shape; a predicate with op Expression: this shape, but not simple.
std::optional<std::optional<WherePredicate>> pattern_test(std::string_view condition,
                                                          const std::string& upper,
                                                          const TableDef& table) {
    for (const auto& form : kPatternForms) {
        const std::size_t pos = upper.find(form.keyword);
        if (pos == std::string_view::npos) continue;
        const auto column = resolve_column(table, trim(condition.substr(0, pos)));
        const auto pattern = plain_literal(condition.substr(pos + form.keyword.size()));
        if (!column || !pattern || pattern->is_null || !like_pattern_valid(pattern->text)) {
            return std::optional<WherePredicate>{};
        }
        WherePredicate p;
        p.op = form.op;
        p.column_index = *column;
        p.literal = pattern->text;
        return std::optional<WherePredicate>{std::move(p)};
    }
    return std::nullopt;
}

std::optional<std::optional<WherePredicate>> in_test(std::string_view condition,
                                                     const std::string& upper,
                                                     const TableDef& table) {
    for (const bool negated : {true, false}) {
        const std::string_view keyword = negated ? " NOT IN " : " IN ";
        const std::size_t pos = upper.find(keyword);
        if (pos == std::string::npos) continue;
        if (!is_enclosed_in_parens(trim(condition.substr(pos + keyword.size())))) {
            return std::optional<WherePredicate>{};
        }
        auto [column_text, items] = split_in_condition(condition, keyword);
        const auto column = resolve_column(table, column_text);
        if (!column) return std::optional<WherePredicate>{};
        const ValueType type = table.columns[*column].value_type;
        WherePredicate p;
        p.op = negated ? PredicateOp::NotIn : PredicateOp::In;
        p.column_index = *column;
        for (const auto& item : items) {
            const auto literal = plain_literal(item);
            if (!literal || !literal_fits(*literal, type)) return std::optional<WherePredicate>{};
            p.has_null_operand = p.has_null_operand || literal->is_null;
            p.item_values.push_back(typed_literal(*literal, type));
        }
        p.items = std::move(items);
        if (sorted_in_list(type, p.item_values.size())) {
            std::erase_if(p.item_values, [](const Value& v) { return v.is_null; });
            std::sort(
                p.item_values.begin(), p.item_values.end(),
                [&](const Value& a, const Value& b) { return compare_values(a, b, type) < 0; });
        }
        return std::optional<WherePredicate>{std::move(p)};
    }
    return std::nullopt;
}

std::optional<WherePredicate> comparison_test(std::string_view condition, const TableDef& table) {
    static constexpr std::array<std::string_view, 7> kOperators = {
        "!=", "<>", "<=", ">=", "<", ">", "="};
    for (const auto op : kOperators) {
        const std::size_t pos = condition.find(op);
        if (pos == std::string_view::npos) continue;
        const auto column = resolve_column(table, trim(condition.substr(0, pos)));
        const auto literal = plain_literal(condition.substr(pos + op.size()));
        if (!column || !literal) return std::nullopt;
        if (!literal_fits(*literal, table.columns[*column].value_type)) return std::nullopt;
        const auto parts = parse_comparison(condition);
        WherePredicate p;
        p.op = parts->op;
        p.column_index = *column;
        p.literal = literal->text;
        p.literal_value = typed_literal(*literal, table.columns[*column].value_type);
        p.has_null_operand = literal->is_null;
        return p;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> non_boolean_condition(std::string_view condition,
                                                 const TableDef& table) {
    const auto column = resolve_column(table, trim(condition));
    if (!column) return std::nullopt;
    const ValueType type = table.columns[*column].value_type;
    if (type == ValueType::Boolean) return std::nullopt;
    return "argument of WHERE must be type boolean, not type " + to_lower_ascii(type_name(type));
}

namespace {

Result<WherePredicate> compile_condition(std::string_view condition, const TableDef& table) {
    if (auto refusal = non_boolean_condition(condition, table)) return Error{*refusal};
    const std::string upper = to_upper_ascii(condition);
    // A shape is taken only when its column text names a column and its operands are plain
    // literals, so a keyword or operator met inside a quoted literal never cuts the
    // condition wrongly: such conditions go to the general evaluator, which reads them whole.
    if (auto p = null_test(condition, upper, table)) return std::move(*p);
    if (auto p = between_test(condition, upper, table)) return std::move(*p);
    if (upper.find(" BETWEEN ") == std::string::npos) {
        if (auto p = pattern_test(condition, upper, table)) {
            if (*p) return std::move(**p);
            return general_condition(condition, table);
        }
        if (auto p = in_test(condition, upper, table)) {
            if (*p) return std::move(**p);
            return general_condition(condition, table);
        }
        if (auto p = comparison_test(condition, table)) return std::move(*p);
    }
    return general_condition(condition, table);
}

}  // namespace

std::string_view strip_qualifier(std::string_view column) {
    const std::size_t dot = column.rfind('.');
    return dot == std::string_view::npos ? column : column.substr(dot + 1);
}

std::vector<WhereCondition> split_where_conditions(std::string_view clause) {
    std::vector<WhereCondition> out;
    const std::string upper = to_upper_ascii(clause);
    const TopLevelMap top(clause);
    bool between_open = false;
    bool next_or = false;
    std::size_t start = 0;
    auto keyword_at = [&](std::size_t i, std::string_view keyword) {
        return top.at_top(i) && std::string_view(upper).substr(i, keyword.size()) == keyword;
    };
    for (std::size_t i = 0; i < clause.size(); ++i) {
        if (!top.at_top(i)) continue;
        if (keyword_at(i, " BETWEEN ")) {
            between_open = true;
            i += 8;
        } else if (keyword_at(i, " AND ")) {
            if (between_open) {
                between_open = false;
            } else {
                out.push_back({trim(clause.substr(start, i - start)), next_or});
                start = i + 5;
                next_or = false;
            }
            i += 4;
        } else if (keyword_at(i, " OR ")) {
            out.push_back({trim(clause.substr(start, i - start)), next_or});
            start = i + 4;
            next_or = true;
            i += 3;
        }
    }
    out.push_back({trim(clause.substr(start)), next_or});
    if (!out.empty()) out.front().or_connector = false;
    return out;
}

std::pair<std::string, std::string> split_condition_at(std::string_view condition,
                                                       std::string_view keyword) {
    const std::size_t pos = to_upper_ascii(condition).find(to_upper_ascii(keyword));
    if (pos == std::string::npos) return {};
    return {std::string(trim(condition.substr(0, pos))),
            unquote_sql_literal(trim(condition.substr(pos + keyword.size())))};
}

std::pair<std::string, std::vector<std::string>> split_in_condition(std::string_view condition,
                                                                    std::string_view keyword) {
    const std::size_t pos = to_upper_ascii(condition).find(to_upper_ascii(keyword));
    if (pos == std::string::npos) return {};
    std::string_view rest = trim(condition.substr(pos + keyword.size()));
    if (rest.starts_with('(')) {
        const auto close = find_matching_paren_from(rest, 0);
        rest = close ? rest.substr(1, *close - 1) : rest.substr(1);
    }
    std::vector<std::string> items;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] == '\'') quoted = !quoted;
        if (i < rest.size() && (quoted || rest[i] != ',')) continue;
        const std::string_view item = trim(rest.substr(start, i - start));
        if (!item.empty() || i < rest.size()) items.emplace_back(item);
        start = i + 1;
    }
    return {std::string(trim(condition.substr(0, pos))), std::move(items)};
}

std::optional<ComparisonParts> parse_comparison(std::string_view condition) {
    static constexpr std::array<std::pair<std::string_view, PredicateOp>, 7> kOperators = {{
        {"!=", PredicateOp::NotEq},
        {"<>", PredicateOp::NotEq},
        {"<=", PredicateOp::LtEq},
        {">=", PredicateOp::GtEq},
        {"<", PredicateOp::Lt},
        {">", PredicateOp::Gt},
        {"=", PredicateOp::Eq},
    }};
    for (const auto& [text, op] : kOperators) {
        const std::size_t pos = condition.find(text);
        if (pos == std::string_view::npos) continue;
        std::string_view value = trim(condition.substr(pos + text.size()));
        while (!value.empty() && value.back() == ';') value.remove_suffix(1);
        return ComparisonParts{std::string(trim(condition.substr(0, pos))), op,
                               unquote_sql_literal(value)};
    }
    return std::nullopt;
}

namespace {

// The refusal of an AND or OR whose operand is known to yield no boolean, which the
// conditions compiled one by one cannot see: the clause compiled whole tells it.
std::optional<std::string> non_boolean_connective(std::string_view clause, const TableDef& table) {
    const std::string error = error_message_of(compile_expr(clause, table).compile_error());
    if (!error.starts_with("argument of ")) return std::nullopt;
    return error;
}

}  // namespace

Result<std::vector<WherePredicate>> compile_where_clause(std::string_view clause,
                                                         const TableDef& table) {
    std::string_view text = trim(clause);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    std::vector<WherePredicate> out;
    if (trim(text).empty()) return out;
    const std::vector<WhereCondition> conditions = split_where_conditions(text);
    if (conditions.size() > 1) {
        if (auto refusal = non_boolean_connective(text, table)) return Error{*refusal};
    }
    for (const auto& condition : conditions) {
        if (condition.text.empty()) continue;
        auto predicate = compile_condition(condition.text, table);
        if (!predicate) return Error{predicate.error()};
        predicate->or_connector = condition.or_connector;
        out.push_back(std::move(predicate.value()));
    }
    return out;
}

Result<std::vector<WherePredicate>> compile_where(std::string_view statement,
                                                  const TableDef& table) {
    const auto clause = find_clause(statement);
    if (!clause) return std::vector<WherePredicate>{};
    return compile_where_clause(*clause, table);
}

bool sorted_in_list(ValueType type, std::size_t count) {
    // Below this a scan of the list is as quick as a search.
    constexpr std::size_t kSearchedItems = 16;
    const bool ordered = type == ValueType::Integer || type == ValueType::BigInt ||
                         type == ValueType::SmallInt || type == ValueType::Serial ||
                         type == ValueType::Numeric || type == ValueType::Text ||
                         type == ValueType::Varchar || type == ValueType::Date;
    return ordered && count >= kSearchedItems;
}

}  // namespace kivdb
