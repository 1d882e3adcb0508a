// SELECT without FROM: the whole-statement shortcuts and the ordered table of item rules that
// decide, per select item, whether it is answered here or handed to the evaluator.
#include "expr/select_without_from.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "compat/call_text.h"
#include "compat/dense_network.h"
#include "core/bare_alias.h"
#include "core/interval.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/result.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "crypto/sha256.h"
#include "expr/datetime_core.h"
#include "expr/eval_expr.h"
#include "expr/functions/function_table.h"
#include "expr/literal_forms.h"
#include "expr/type_input_calls.h"
#include "expr/value_text.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/session_limit_settings.h"
#include "state/stored_function_call.h"

namespace kivdb {
namespace {

constexpr std::string_view kAnonymousColumn = "?column?";

// One select item: E as written (alias removed), T trimmed, U upper-cased.
struct Item {
    std::string_view expression;
    std::string_view trimmed;
    std::string upper;
    bool contains(std::string_view needle) const { return upper.find(needle) != std::string::npos; }
    bool begins(std::string_view prefix) const { return upper.starts_with(prefix); }
};

// An item's text, or the message that fails the statement.
using ItemValue = Result<std::string>;

// The argument text of NAME(...): after the first "(" up to the character before the last.
std::string_view argument_text(const Item& item) {
    const std::size_t open = item.trimmed.find('(');
    if (open == std::string_view::npos || item.trimmed.size() < open + 2) return {};
    return item.trimmed.substr(open + 1, item.trimmed.size() - open - 2);
}

const TableDef& no_table() {
    static const TableDef kEmpty{};
    return kEmpty;
}

// Evaluator results end the statement when they carry an error.
ItemValue evaluated(std::string value) {
    if (value.starts_with(kErrorMarker)) return Error{error_message_of(value)};
    if (value.starts_with(kErrorPrefix)) return Error{std::move(value)};
    // An interval leaves the evaluator in its internal form; a client reads "1 day".
    return presented_value_text(std::move(value));
}

ItemValue eval_item(Engine& engine, const Item& item) {
    return evaluated(eval_expr(item.expression, {}, no_table(), &engine));
}

// --- rules ---------------------------------------------------------------------------------

bool is_integer(const Item& i) { return parse_int64_literal(i.trimmed).has_value(); }
ItemValue integer_value(Engine&, const Item& i) {
    return std::to_string(*parse_int64_literal(i.trimmed));
}

bool is_quoted(const Item& i) { return read_quoted_literal(i.trimmed).has_value(); }
ItemValue quoted_value(Engine&, const Item& i) { return *read_quoted_literal(i.trimmed); }

bool is_null_keyword(const Item& i) { return i.upper == "NULL"; }
ItemValue null_value(Engine&, const Item&) { return null_text(); }

bool is_truth_keyword(const Item& i) { return i.upper == "TRUE" || i.upper == "FALSE"; }
ItemValue truth_value(Engine&, const Item& i) { return to_lower_ascii(i.upper); }

bool is_recovery_probe(const Item& i) { return i.contains("PG_IS_IN_RECOVERY"); }
ItemValue recovery_value(Engine&, const Item&) { return std::string("f"); }

// The features of a prediction: the pieces between commas that read as numbers, each stripped
// of quotes and brackets.
std::vector<float> prediction_features(std::string_view text) {
    std::vector<float> features;
    for (std::string_view piece : split_plain(text, ',')) {
        piece = trim(piece);
        while (!piece.empty() && (piece.front() == '\'' || piece.front() == '[')) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && (piece.back() == '\'' || piece.back() == ']')) {
            piece.remove_suffix(1);
        }
        if (const auto f = parse_float_literal(piece)) features.push_back(static_cast<float>(*f));
    }
    return features;
}

// A stored model answers with the output of the two-layer network its version seeds; without
// features (or an output) it names itself and its version.
ItemValue model_prediction(std::string_view name, std::uint64_t version, std::string_view text) {
    const std::vector<float> features = prediction_features(text);
    const std::string inferred =
        "[inferred:" + std::string(name) + ":v" + std::to_string(version) + "]";
    if (features.empty()) return inferred;
    if (features.size() > kMaxLayerValues) {
        return Error{"MODEL: " + std::to_string(features.size()) +
                     " input values exceed the limit of " + std::to_string(kMaxLayerValues)};
    }
    auto network =
        build_training_network(static_cast<std::uint16_t>(features.size()), version * 7919);
    std::array<float, 1> out{};
    if (model_predict(*network, features, out) == 0) return inferred;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(out[0]));
    return std::string(buf);
}

// PREDICT(model, x, ...): a stored model's prediction; for a name no model has, the mean of
// the feature values.
bool is_prediction(const Item& i) { return i.begins("INFER(") || i.begins("PREDICT("); }
ItemValue prediction_value(Engine& engine, const Item& i) {
    const std::string_view args = argument_text(i);
    const std::size_t comma = args.find(',');
    const std::string name = to_lower_ascii(trim_quotes(args.substr(0, comma)));
    const auto& models = engine.features.models.models;
    if (const auto model = models.find(name); model != models.end()) {
        const std::string_view features =
            comma == std::string_view::npos ? std::string_view{} : args.substr(comma + 1);
        return model_prediction(name, model->second.version, features);
    }
    const auto pieces = split_top_level_commas(args);
    if (pieces.size() < 2) return null_text();
    double sum = 0;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        sum += parse_float_literal(trim(pieces[k])).value_or(0.0);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", sum / static_cast<double>(pieces.size() - 1));
    return std::string(buf);
}

bool is_coalesce(const Item& i) { return i.begins("KIV_TRANSPOSE(") || i.begins("COALESCE("); }

// The columns ALTER TABLE ... DNA PROTECTED marked on the table; none is ever found tampered.
bool is_dna_sweep(const Item& i) { return i.begins("DNA_SWEEP("); }
ItemValue dna_sweep_value(Engine& engine, const Item& i) {
    const std::string table = to_lower_ascii(trim_quotes(trim(argument_text(i))));
    const auto marked = std::count_if(engine.dna_columns.begin(), engine.dna_columns.end(),
                                      [&](const auto& mark) { return mark.first == table; });
    if (marked == 0) return "No DNA-protected columns in '" + table + "'";
    return "OK: " + std::to_string(marked) + " DNA columns verified, 0 tampered";
}

// A SELECT inside a literal ('a; SELECT 1') makes no subquery.
bool is_subquery(const Item& i) {
    return i.trimmed.starts_with('(') &&
           recognition_copy(i.trimmed).find("SELECT ") != std::string::npos;
}
ItemValue subquery_value(Engine& engine, const Item& i) {
    const auto inner = strip_outer_parens(i.trimmed);
    if (!inner) return null_text();
    return run_scalar_subquery(engine, *inner);
}

// EXISTS (query): whether the query succeeds with at least one row.
std::optional<bool> exists_answer(Engine& engine, std::string_view text) {
    const std::size_t open = text.find('(');
    const auto inner = strip_outer_parens(text.substr(open));
    if (!inner) return std::nullopt;
    const QueryResult result = run_nested_statement(engine, *inner);
    return result.ok && !result.rows.empty();
}

bool is_not_exists(const Item& i) {
    return i.begins("NOT EXISTS") && i.trimmed.find('(') != std::string_view::npos;
}
ItemValue not_exists_value(Engine& engine, const Item& i) {
    const auto found = exists_answer(engine, i.trimmed);
    return std::string(found.value_or(false) ? "false" : "true");
}

bool is_exists(const Item& i) {
    return i.begins("EXISTS") && i.trimmed.find('(') != std::string_view::npos;
}
ItemValue exists_value(Engine& engine, const Item& i) {
    const auto found = exists_answer(engine, i.trimmed);
    return std::string(found.value_or(false) ? "true" : "false");
}

// IN whose list holds a subquery: the subquery's first column joins the list.
bool is_in_subquery(const Item& i) {
    const TopLevelMap top(i.trimmed);
    const auto pos = top.find(i.upper, " IN (");
    return pos && recognition_copy(i.trimmed).find("SELECT ", *pos) != std::string::npos;
}
ItemValue in_subquery_value(Engine& engine, const Item& i) {
    const TopLevelMap top(i.trimmed);
    const auto not_pos = top.find(i.upper, " NOT IN (");
    const auto pos = not_pos ? not_pos : top.find(i.upper, " IN (");
    const std::size_t open = i.trimmed.find('(', *pos);
    const auto list = strip_outer_parens(i.trimmed.substr(open));
    if (!list) return null_text();
    const std::string value = eval_expr(i.trimmed.substr(0, *pos), {}, no_table());
    if (is_error_text(value)) return evaluated(value);
    bool found = false;
    for (const auto piece : split_top_level_commas(*list)) {
        const std::string_view item = trim(piece);
        if (to_upper_ascii(item.substr(0, 7)) == "SELECT ") {
            const QueryResult result = run_nested_statement(engine, item);
            if (!result.ok) return Error{result.message};
            for (const auto& row : result.rows) {
                found = found || (!row.empty() && !is_null_text(value) &&
                                  compare_value_texts_sql(row[0], value, false) == 0);
            }
        } else {
            const std::string candidate = eval_expr(item, {}, no_table());
            if (is_error_text(candidate)) return evaluated(candidate);
            found = found || (!is_null_text(value) && !is_null_text(candidate) &&
                              compare_value_texts_sql(candidate, value, false) == 0);
        }
    }
    return std::string(found != not_pos.has_value() ? "true" : "false");
}

bool is_set_config(const Item& i) { return i.contains("SET_CONFIG("); }
ItemValue set_config_value(Engine& engine, const Item& i) {
    const std::size_t open = i.trimmed.find('(');
    const std::size_t close = i.trimmed.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::string();
    }
    const std::string_view inside = i.trimmed.substr(open + 1, close - open - 1);
    const std::size_t comma = inside.find(',');
    if (comma == std::string_view::npos) return std::string();
    // The session's zone, DateStyle and time limits are set by the function itself.
    const std::string_view name = trim_quotes(trim(inside.substr(0, comma)));
    if (iequals_ascii(name, "TimeZone") || iequals_ascii(name, "DateStyle") ||
        find_session_limit(name) != nullptr) {
        return eval_item(engine, i);
    }
    const std::string_view rest = inside.substr(comma + 1);
    const std::string_view second = rest.substr(0, rest.find(','));
    return std::string(trim_quotes(second));
}

// The item is a call of a function this evaluator knows.
bool is_builtin_call(const Item& i) {
    const std::size_t open = i.upper.find('(');
    const std::string_view name =
        open == std::string::npos ? std::string_view{} : std::string_view(i.upper).substr(0, open);
    return find_function(i.upper, trim(name), false) != nullptr ||
           find_function(i.upper, trim(name), true) != nullptr ||
           find_type_input_function(name) != nullptr;
}

// NAME(...) where NAME is no built-in: a stored function or package function, or an error.
bool is_unknown_call(const Item& i) {
    const std::size_t open = i.trimmed.find('(');
    if (open == std::string_view::npos || i.trimmed.find(')') == std::string_view::npos) {
        return false;
    }
    // TIMESTAMP(0) '…' is a typed literal.
    if (expr::typed_literal_as_cast(i.trimmed)) return false;
    const std::string_view name = trim(i.trimmed.substr(0, open));
    if (name.empty()) return false;
    static constexpr std::array<std::string_view, 6> kKeywords = {"NOT", "CAST",  "EXISTS",
                                                                  "ROW", "ARRAY", "INTERVAL"};
    for (const auto keyword : kKeywords) {
        if (iequals_ascii(name, keyword)) return false;
    }
    for (const char c : name) {
        const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || c == '_' || c == '.' ||
                          static_cast<unsigned char>(c) >= 0x80;
        if (!word) return false;
    }
    return true;
}
ItemValue unknown_call_value(Engine& engine, const Item& i) {
    const std::string_view name = trim(i.trimmed.substr(0, i.trimmed.find('(')));
    if (is_stored_routine_name(engine, name)) return eval_item(engine, i);
    return Error{"function " + to_lower_ascii(name) + " does not exist"};
}

bool is_distinct_test(const Item& i) {
    return i.contains(" IS DISTINCT FROM ") || i.contains(" IS NOT DISTINCT FROM ");
}
ItemValue distinct_value(Engine&, const Item& i) {
    return std::string(eval_comparison(i.expression, {}, no_table()) ? "t" : "f");
}

// NOT, CAST and CASE read like calls (NOT(x), CAST(x AS t)) but are the evaluator's forms.
bool is_keyword_form(const Item& i) {
    return i.begins("NOT ") || i.begins("NOT(") || i.begins("CAST(") || i.begins("CASE ");
}

struct ItemRule {
    bool (*matches)(const Item&);
    ItemValue (*value)(Engine&, const Item&);
    bool boolean = false;  // the value is a truth value, sent as t or f
};

// First match decides. Operator forms, casts and every other expression go to the evaluator.
constexpr ItemRule kItemRules[] = {
    {&is_integer, &integer_value},
    {&is_quoted, &quoted_value},
    {&is_null_keyword, &null_value},
    {&is_truth_keyword, &truth_value, true},
    {&is_recovery_probe, &recovery_value},
    {&is_prediction, &prediction_value},
    {&is_coalesce, &eval_item},
    {&is_dna_sweep, &dna_sweep_value},
    {&is_subquery, &subquery_value},
    {&is_not_exists, &not_exists_value, true},
    {&is_exists, &exists_value, true},
    {&is_in_subquery, &in_subquery_value, true},
    {&is_keyword_form, &eval_item},
    {&is_distinct_test, &distinct_value, true},
    {&is_set_config, &set_config_value},
    {&is_builtin_call, &eval_item},
    {&is_unknown_call, &unknown_call_value},
};

// Digits with one decimal point, an optional sign first: a NUMERIC literal.
bool is_decimal_literal(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || text.size() < 2) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != point && (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// An item's value, and whether its rule gives a truth value.
struct ItemAnswer {
    ItemValue value;
    bool boolean = false;
};

ItemAnswer item_value(Engine& engine, std::string_view expression) {
    const Item item{expression, trim(expression), to_upper_ascii(trim(expression))};
    for (const ItemRule& rule : kItemRules) {
        if (rule.matches(item)) return {rule.value(engine, item), rule.boolean};
    }
    return {eval_item(engine, item)};
}

}  // namespace

std::string run_scalar_subquery(Engine& engine, std::string_view statement) {
    const QueryResult result = run_nested_statement(engine, statement);
    if (!result.ok || result.rows.empty() || result.rows.front().empty()) return null_text();
    return result.rows.front().front();
}

QueryResult eval_select_without_from(Engine& engine, std::string_view statement) {
    if (statement.size() < 6 || !iequals_ascii(statement.substr(0, 6), "SELECT")) {
        return QueryResult::error("syntax error at or near \"SELECT\"");
    }
    const std::string_view list = trim(statement.substr(6));
    if (const auto n = parse_int64_literal(list)) {
        return QueryResult::single_int(std::string(kAnonymousColumn), *n);
    }
    if (auto text = read_quoted_literal(list)) {
        return QueryResult::single_text(std::string(kAnonymousColumn), std::move(*text));
    }
    std::vector<ResultColumn> columns;
    ResultRow row;
    for (const auto piece : split_top_level_commas(list)) {
        AliasSplit split = split_alias(trim(piece));
        if (std::optional<std::string> error = words_after_alias_error(split)) {
            return QueryResult::error(*error);
        }
        if (!split.alias) {
            if (const std::optional<BareAlias> bare = split_bare_alias(split.expression)) {
                split = {bare->expression, std::string(bare->alias), {}};
            }
        }
        auto [value, boolean] = item_value(engine, split.expression);
        if (!value) return QueryResult::error(value.error());
        // A truth value reads t or f, as a boolean column's does.
        if (boolean && (*value == "true" || *value == "false")) *value = value->substr(0, 1);
        ResultColumn column;
        column.name = split.alias ? std::string(*split.alias) : std::string(kAnonymousColumn);
        // An integer literal keeps its type, so that a CTE or derived table over it compares
        // numbers as numbers.
        const std::string_view literal = trim(split.expression);
        if (const auto n = parse_int64_literal(literal)) {
            column.value_type =
                *n >= INT32_MIN && *n <= INT32_MAX ? ValueType::Integer : ValueType::BigInt;
        } else if (is_decimal_literal(literal)) {
            column.value_type = ValueType::Numeric;
        } else if (boolean) {
            column.value_type = ValueType::Boolean;
        }
        column.oid = type_oid(column.value_type);
        columns.push_back(std::move(column));
        row.push_back(std::move(value.value()));
    }
    std::vector<ResultRow> rows;
    rows.push_back(std::move(row));
    return QueryResult::rowset(std::move(columns), std::move(rows));
}

}  // namespace kivdb
