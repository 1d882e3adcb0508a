// Evaluation of a compiled expression tree against one row.
#include <algorithm>
#include <optional>
#include <utility>

#include "core/char_padding.h"
#include "core/boolean_text.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "core/uuid_text.h"
#include "core/volatile_draws.h"
#include "expr/array_element_type.h"
#include "expr/array_order.h"
#include "expr/datetime_core.h"
#include "expr/decimal_arith.h"
#include "expr/eval_internal.h"
#include "expr/float_cast.h"
#include "expr/functions/array_text.h"
#include "expr/functions/bytea_text.h"
#include "expr/functions/function_table.h"
#include "expr/pattern_match.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"
#include "state/engine.h"

namespace kivdb::expr {
namespace {

std::string eval_column(const Node& n, const EvalEnv& env) {
    if (n.index >= env.row.size()) return null_text();
    const Value& cell = env.row[n.index];
    // An interval column takes part in arithmetic in the evaluator's interval form.
    if (cell.value_type == ValueType::Interval && !cell.is_null) {
        return interval_text(interval_of_stored(cell.int_val, cell.float_val));
    }
    return value_to_text(cell);
}

std::string eval_cast_colon(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_null_text(v) || is_error_text(v)) return v;
    if (n.text.ends_with("]")) return cast_to_array(v, n.text, *n.kids[0], env);
    switch (static_cast<CastFamily>(n.sub)) {
        case CastFamily::Integer:
            return integer_cast(*n.kids[0], v, n.text);
        case CastFamily::Float: {
            if (n.text.starts_with("NUMERIC") || n.text.starts_with("DECIMAL")) {
                return cast_to_numeric(v, n.text);
            }
            return float_cast_or_error(v, single_precision_named(n.text).value_or(false),
                                       n.kids[0]->type == ValueType::Real);
        }
        case CastFamily::Boolean:
            return boolean_cast(*n.kids[0], v, "true", "false");
        case CastFamily::Text:
            return text_cast(*n.kids[0], std::move(v), n.text, n.index);
        case CastFamily::Other:
            return n.text == "BYTEA" ? fn::bytea_input(v) : v;
    }
    return v;
}

// The calls whose value is an array.
bool is_array_function(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "ARRAY",        "ARRAY_APPEND",    "ARRAY_PREPEND",   "ARRAY_CAT",
        "ARRAY_REMOVE", "ARRAY_POSITIONS", "STRING_TO_ARRAY", "REGEXP_SPLIT_TO_ARRAY",
        "ARRAY_AGG",    "REGEXP_MATCH",    "REGEXP_MATCHES",  "ARRAY_REPLACE"};
    for (const std::string_view known : kNames) {
        if (known == name) return true;
    }
    return false;
}

// array || array, array || element and element || array over the pieces' values: one array;
// NULL arrays count as empty, as PostgreSQL's array_cat reads them.
std::string array_concat(const Node& n, const EvalEnv& env,
                         const std::vector<std::string>& values) {
    std::vector<fn::ArrayPiece> pieces;
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Beside an array, a literal or a column written as one ('{3}', an array column, which
        // is kept as text) joins as an array, and a NULL one adds nothing.
        const NodeKind kind = n.kids[k]->kind;
        const bool plain = kind == NodeKind::Const || kind == NodeKind::Column;
        const bool written_array = values[k].starts_with('{') && values[k].ends_with('}');
        if (plain && is_null_text(values[k])) continue;
        if (!yields_array(*n.kids[k], env) && !(plain && written_array)) {
            pieces.push_back({values[k], true});
            continue;
        }
        if (is_null_text(values[k])) continue;
        pieces.push_back({values[k], false});
    }
    Result<std::string> joined = fn::concatenate_arrays(pieces);
    return joined ? std::move(*joined) : make_error_text(joined.error());
}

// Byte strings join their bytes under one "\\x"; a quoted literal among them is read as bytea
// input.
std::string bytea_concat(const Node& n, const std::vector<std::string>& pieces) {
    std::string out = "\\x";
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string bytes =
            is_untyped_literal(*n.kids[k]) ? fn::bytea_input(pieces[k]) : pieces[k];
        if (is_error_text(bytes)) return bytes;
        out += std::string_view(bytes).substr(bytes.starts_with("\\x") ? 2 : 0);
    }
    return out;
}

}  // namespace

bool yields_array(const Node& n, const EvalEnv& env) {
    switch (n.kind) {
        case NodeKind::CastColon:
        case NodeKind::CastAs:
            return n.text.ends_with("[]");
        case NodeKind::Column:
            return env.table != nullptr && n.index < env.table->columns.size() &&
                   env.table->columns[n.index].value_type == ValueType::Array;
        case NodeKind::Call:
            return n.fn != nullptr && is_array_function(n.fn->name);
        case NodeKind::Subscript:
            return n.fold;
        case NodeKind::Concat:
            return std::any_of(n.kids.begin(), n.kids.end(),
                               [&](const NodePtr& kid) { return yields_array(*kid, env); });
        default:
            return false;
    }
}

namespace {

// Each piece is evaluated exactly once: a volatile piece (nextval) must not advance twice.
std::string eval_concat(const Node& n, const EvalEnv& env) {
    std::vector<std::string> pieces;
    pieces.reserve(n.kids.size());
    bool any_array = false;
    for (const auto& kid : n.kids) {
        pieces.push_back(eval_node(*kid, env));
        if (is_error_text(pieces.back())) return pieces.back();
        any_array = any_array || yields_array(*kid, env);
    }
    if (any_array) return array_concat(n, env, pieces);
    bool jsonb = false;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (is_null_text(pieces[k])) return pieces[k];
        jsonb = jsonb || yields_jsonb(*n.kids[k], env);
    }
    if (jsonb) return jsonb_concat(pieces);
    if (n.type == ValueType::Bytea) return bytea_concat(n, pieces);
    // A boolean joins as its text cast, true or false, as || casts each operand to text; a
    // blank-padded text's cast drops its trailing blanks.
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        std::string piece = presented_value_text(boolean_as_text(*n.kids[k], std::move(pieces[k])));
        if (n.kids[k]->type == ValueType::Char) piece.resize(without_blank_padding(piece).size());
        out += piece;
    }
    return out;
}

// The order of two non-NULL operand texts: in the date or time type their nodes compare in,
// else as their texts read (numbers, booleans, bytes).
// Two operands beside a UUID, each read as UUID input: 'A0EEBC99-…' or '{a0eebc99…}' meets
// the stored lower-case form, and a text that is no UUID is refused.
Result<int> uuid_order(std::string_view av, std::string_view bv) {
    const Result<std::string> x = read_uuid(av);
    if (!x) return Error{x.error()};
    const Result<std::string> y = read_uuid(bv);
    if (!y) return Error{y.error()};
    const int order = x->compare(*y);
    return (order > 0) - (order < 0);
}

Result<int> scalar_order(const Node& a, std::string_view av, const Node& b, std::string_view bv) {
    if (const auto type = comparison_type(a, b)) return compare_as(*type, av, bv);
    if (a.type == ValueType::Uuid || b.type == ValueType::Uuid) return uuid_order(av, bv);
    if (a.boolean || b.boolean) {
        // Beside a boolean, a quoted literal is read as one, in any spelling boolean input takes.
        const std::optional<bool> x = parse_boolean_text(av);
        const std::optional<bool> y = parse_boolean_text(bv);
        if (x && y) return *x == *y ? 0 : (*x ? 1 : -1);
        if (!x && is_untyped_literal(a)) return Error{boolean_input_error(av)};
        if (!y && is_untyped_literal(b)) return Error{boolean_input_error(bv)};
    }
    if (compares_as_text(a, b)) return text_order(a, av, b, bv);
    return compare_value_texts_sql(av, bv, a.boolean || b.boolean);
}

// An array text in its output form, so that '{ 7, 8 }' meets a stored {7,8}; a text that is no
// array stays as it is.
std::string array_output_form(std::string_view v) {
    Result<fn::ArrayLiteral> read = fn::read_array_literal(v);
    return read ? fn::write_array_literal(*read) : std::string(v);
}

// The order of two non-NULL operands: arrays element by element in their element type (as
// their output texts when neither side tells it), anything else as scalar_order orders it.
Result<int> operand_order(const Node& a, std::string_view av, const Node& b, std::string_view bv,
                          const EvalEnv& env) {
    if (!yields_array(a, env) && !yields_array(b, env)) return scalar_order(a, av, b, bv);
    if (const auto element = compared_element_type(a, b, env.table)) {
        return compare_arrays(av, bv, *element);
    }
    return scalar_order(a, array_output_form(av), b, array_output_form(bv));
}

// SQL equality of two operands: NULL never equals anything. The error of a text that does not
// read in the operands' type is the answer's.
Result<bool> sql_equal(const Node& a, std::string_view av, const Node& b, std::string_view bv,
                       const EvalEnv& env) {
    if (is_null_text(av) || is_null_text(bv)) return false;
    const Result<int> order = operand_order(a, av, b, bv, env);
    if (!order) return Error{order.error()};
    return *order == 0;
}

std::string eval_case_simple(const Node& n, const EvalEnv& env) {
    const std::string operand = eval_node(*n.kids[0], env);
    if (is_error_text(operand)) return operand;
    const std::size_t pairs_end = n.kids.size() - (n.sub ? 1 : 0);
    for (std::size_t i = 1; i + 1 < pairs_end; i += 2) {
        const std::string candidate = eval_node(*n.kids[i], env);
        if (is_error_text(candidate)) return candidate;
        const Result<bool> equal = sql_equal(*n.kids[0], operand, *n.kids[i], candidate, env);
        if (!equal) return make_error_text(equal.error());
        if (*equal) return eval_node(*n.kids[i + 1], env);
    }
    return n.sub ? eval_node(*n.kids.back(), env) : null_text();
}

std::string eval_case_searched(const Node& n, const EvalEnv& env) {
    const std::size_t pairs_end = n.kids.size() - (n.sub ? 1 : 0);
    for (std::size_t i = 0; i + 1 < pairs_end; i += 2) {
        const std::string condition = eval_node(*n.kids[i], env);
        if (is_error_text(condition)) return condition;
        if (truth_of(condition) == Truth::True) return eval_node(*n.kids[i + 1], env);
    }
    return n.sub ? eval_node(*n.kids.back(), env) : null_text();
}

// Functions that read a CHAR value as it is, padding and all (they take any type, or have a
// form of their own for character); every other function takes it as a text, and the cast from
// character to text drops the trailing blanks, as in PostgreSQL: upper('ab'::char(4)) is 'AB',
// octet_length('ab'::char(4)) is 4.
constexpr std::string_view kReadsCharPadded[] = {
    "OCTET_LENGTH", "CONCAT", "CONCAT_WS", "FORMAT", "GREATEST", "LEAST", "PG_TYPEOF", "TO_JSON",
    "TO_JSONB", "JSON_BUILD_OBJECT", "JSON_BUILD_ARRAY", "JSONB_BUILD_OBJECT", "JSONB_BUILD_ARRAY"};

bool reads_char_padded(const FunctionDef& def) {
    return std::find(std::begin(kReadsCharPadded), std::end(kReadsCharPadded), def.name) !=
           std::end(kReadsCharPadded);
}

std::string eval_call(const Node& n, const EvalEnv& env) {
    const FunctionDef& def = *n.fn;
    if ((def.flags & kFnNeedsEngine) != 0 && env.engine == nullptr) {
        return make_error_text("function " + to_lower_ascii(def.name) + "() cannot be used here");
    }
    std::vector<std::string> values;
    if ((def.flags & (kFnLazy | kFnRawArgs)) == 0) {
        values.reserve(n.kids.size());
        for (const auto& kid : n.kids) {
            values.push_back(eval_node(*kid, env));
            if (is_error_text(values.back())) return values.back();
            if ((def.flags & kFnStrict) != 0 && is_null_text(values.back())) return null_text();
            if (kid->type == ValueType::Char && !is_null_text(values.back()) &&
                !reads_char_padded(def)) {
                values.back().resize(without_blank_padding(values.back()).size());
            }
        }
    }
    if ((def.flags & kFnVolatile) != 0) note_volatile_draw();
    std::string result = def.impl(CallArgs(n, env, values));
    if ((def.flags & kFnCostly) != 0 && env.engine != nullptr) {
        env.engine->statement().budget.after_costly_unit();
    }
    return result;
}

std::string eval_not(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_error_text(v)) return v;
    switch (truth_of(v)) {
        case Truth::True:
            return "false";
        case Truth::Unknown:
            return null_text();
        case Truth::False:
            return "true";
    }
    return "true";
}

std::string eval_logic(const Node& n, const EvalEnv& env, bool is_and) {
    const std::string l = eval_node(*n.kids[0], env);
    const std::string r = eval_node(*n.kids[1], env);
    if (is_error_text(l)) return l;
    if (is_error_text(r)) return r;
    const Truth a = truth_of(l);
    const Truth b = truth_of(r);
    const Truth decisive = is_and ? Truth::False : Truth::True;
    if (a == decisive || b == decisive) return std::string(truth_text(decisive));
    if (a == Truth::Unknown || b == Truth::Unknown) return null_text();
    return std::string(truth_text(is_and ? Truth::True : Truth::False));
}

std::string eval_is_test(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_error_text(v)) return v;
    const std::string upper = to_upper_ascii(v);
    const bool is_true = upper == "T" || upper == "TRUE";
    const bool is_false = upper == "F" || upper == "FALSE";
    const bool is_null = is_null_text(v);
    bool result = false;
    switch (static_cast<IsKind>(n.sub)) {
        case IsKind::NotTrue:
            result = !is_true;
            break;
        case IsKind::NotFalse:
            result = !is_false;
            break;
        case IsKind::True:
            result = is_true;
            break;
        case IsKind::False:
            result = is_false;
            break;
        case IsKind::NotNull:
            result = !is_null;
            break;
        case IsKind::Null:
            result = is_null;
            break;
    }
    return result ? "true" : "false";
}

std::string eval_distinct(const Node& n, const EvalEnv& env) {
    const std::string l = eval_node(*n.kids[0], env);
    const std::string r = eval_node(*n.kids[1], env);
    if (is_error_text(l)) return l;
    if (is_error_text(r)) return r;
    bool same = false;
    if (is_null_text(l) || is_null_text(r)) {
        same = is_null_text(l) && is_null_text(r);
    } else {
        const Result<int> order = operand_order(*n.kids[0], l, *n.kids[1], r, env);
        if (!order) return make_error_text(order.error());
        same = *order == 0;
    }
    return (same == n.negated) ? "true" : "false";
}

std::string eval_between(const Node& n, const EvalEnv& env) {
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = eval_node(*n.kids[static_cast<std::size_t>(i)], env);
        if (is_error_text(values[i])) return values[i];
    }
    for (const auto& v : values) {
        if (is_null_text(v)) return null_text();
    }
    const Node& value = *n.kids[0];
    const Result<int> above_low = operand_order(*n.kids[1], values[1], value, values[0], env);
    if (!above_low) return make_error_text(above_low.error());
    const Result<int> below_high = operand_order(value, values[0], *n.kids[2], values[2], env);
    if (!below_high) return make_error_text(below_high.error());
    const bool inside = *above_low <= 0 && *below_high <= 0;
    return (inside != n.negated) ? "true" : "false";
}

std::string eval_in(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_error_text(v)) return v;
    if (is_null_text(v)) return null_text();
    bool saw_null = false;
    for (std::size_t i = 1; i < n.kids.size(); ++i) {
        std::string item = eval_node(*n.kids[i], env);
        if (is_error_text(item)) return item;
        if (is_null_text(item)) {
            saw_null = true;
            continue;
        }
        const Result<bool> equal = sql_equal(*n.kids[0], v, *n.kids[i], item, env);
        if (!equal) return make_error_text(equal.error());
        if (*equal) return n.negated ? "false" : "true";
    }
    if (saw_null) return null_text();
    return n.negated ? "true" : "false";
}

std::string_view strip_single_quotes(std::string_view v) {
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    return v;
}

std::string eval_like(const Node& n, const EvalEnv& env) {
    const std::string v = eval_node(*n.kids[0], env);
    const std::string p = eval_node(*n.kids[1], env);
    if (is_error_text(v)) return v;
    if (is_error_text(p)) return p;
    // Without ESCAPE the backslash escapes; ESCAPE '' turns escaping off.
    std::string escape = "\\";
    if (n.kids.size() > 2) {
        escape = eval_node(*n.kids[2], env);
        if (is_error_text(escape) || is_null_text(escape)) return escape;
    }
    if (is_null_text(v) || is_null_text(p)) return null_text();
    const std::optional<bool> match =
        like_match(strip_single_quotes(v), strip_single_quotes(p), n.fold, escape);
    if (!match) {
        return make_error_text(like_pattern_valid("", escape)
                                   ? "LIKE pattern must not end with escape character"
                                   : "invalid escape string");
    }
    return (*match != n.negated) ? "true" : "false";
}

std::string eval_compare(const Node& n, const EvalEnv& env) {
    const std::string l = eval_node(*n.kids[0], env);
    const std::string r = eval_node(*n.kids[1], env);
    if (is_error_text(l)) return l;
    if (is_error_text(r)) return r;
    if (is_null_text(l) || is_null_text(r)) return null_text();
    int c = 0;
    if (n.fold) {
        c = l.compare(r);  // a text pattern comparison: byte by byte
    } else if (yields_jsonb(*n.kids[0], env) || yields_jsonb(*n.kids[1], env)) {
        const std::variant<int, std::string> order = jsonb_compare(l, r);
        if (const auto* error = std::get_if<std::string>(&order)) return *error;
        c = std::get<int>(order);
    } else {
        const Result<int> order = operand_order(*n.kids[0], l, *n.kids[1], r, env);
        if (!order) return make_error_text(order.error());
        c = *order;
    }
    return compare_holds(static_cast<CompareOp>(n.sub), c) ? "true" : "false";
}

// What an element of an array literal of no declared type is beside the value it meets: a
// quoted literal of no type, read as that value's type ('{A0EEBC99-…}' beside a uuid).
const Node& untyped_element() {
    static const Node kElement = [] {
        Node element;
        element.text = "element";
        return element;
    }();
    return kElement;
}

// An element of a typed array as an operand compared with `value`: of the array's element type
// when it tells one, else a text beside a text value (only a text array compares with a text);
// never a literal of no declared type.
Node typed_element(const Node& value, const Node& array, const EvalEnv& env) {
    Node element;
    element.kind = NodeKind::Column;
    if (env.table != nullptr) element.type = array_element_type(array, *env.table);
    if (!element.type && value.type && is_text_like(*value.type)) element.type = ValueType::Text;
    element.boolean = element.type == ValueType::Boolean;
    return element;
}

// SQL's three-valued ANY / ALL: a NULL element makes an undecided answer unknown.
std::string eval_quantified(const Node& n, const EvalEnv& env) {
    const std::string v = eval_node(*n.kids[0], env);
    if (is_error_text(v)) return v;
    std::vector<std::string> items;
    if (n.fold) {
        for (std::size_t k = 1; k < n.kids.size(); ++k) items.push_back(eval_node(*n.kids[k], env));
    } else {
        const std::string array = eval_node(*n.kids[1], env);
        if (is_error_text(array) || is_null_text(array)) return array;
        auto elements = fn::array_or_vector_elements(array);
        if (!elements) return make_error_text("malformed array literal: \"" + array + "\"");
        items = std::move(*elements);
    }
    if (is_null_text(v)) return items.empty() ? (n.negated ? "true" : "false") : null_text();
    const bool all = n.negated;
    bool unknown = false;
    // A listed item is read in the type it compares in with the value, and so is each element
    // of an array literal of no declared type; a typed array's elements are of its element type.
    const bool untyped_array = !n.fold && is_untyped_literal(*n.kids[1]);
    const Node element =
        n.fold || untyped_array ? untyped_element() : typed_element(*n.kids[0], *n.kids[1], env);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string& item = items[k];
        if (is_error_text(item)) return item;
        if (is_null_text(item)) {
            unknown = true;
            continue;
        }
        const Result<int> order = n.fold ? operand_order(*n.kids[0], v, *n.kids[k + 1], item, env)
                                         : scalar_order(*n.kids[0], v, element, item);
        if (!order) return make_error_text(order.error());
        const bool holds = compare_holds(static_cast<CompareOp>(n.sub), *order);
        if (holds != all) return all ? "false" : "true";
    }
    if (unknown) return null_text();
    return all ? "true" : "false";
}

}  // namespace

bool compare_holds(CompareOp op, int c) {
    switch (op) {
        case CompareOp::Ge:
            return c >= 0;
        case CompareOp::Le:
            return c <= 0;
        case CompareOp::Ne:
            return c != 0;
        case CompareOp::Eq:
            return c == 0;
        case CompareOp::Gt:
            return c > 0;
        case CompareOp::Lt:
            return c < 0;
    }
    return false;
}

std::string eval_node(const Node& n, const EvalEnv& env) {
    switch (n.kind) {
        case NodeKind::Const:
            return n.text;
        case NodeKind::Column:
            return eval_column(n, env);
        case NodeKind::CastColon:
            return eval_cast_colon(n, env);
        case NodeKind::CastAs:
            return eval_cast_as(n, env);
        case NodeKind::TextSearch:
            return eval_text_search(n, env);
        case NodeKind::JsonPathText:
        case NodeKind::JsonPath:
        case NodeKind::JsonMemberText:
        case NodeKind::JsonArrow:
            return eval_json(n, env);
        case NodeKind::Concat:
            return eval_concat(n, env);
        case NodeKind::CaseSimple:
            return eval_case_simple(n, env);
        case NodeKind::CaseSearched:
            return eval_case_searched(n, env);
        case NodeKind::Call:
            return eval_call(n, env);
        case NodeKind::Arith:
            return eval_arith(n, env);
        case NodeKind::Not:
            return eval_not(n, env);
        case NodeKind::And:
            return eval_logic(n, env, true);
        case NodeKind::Or:
            return eval_logic(n, env, false);
        case NodeKind::IsTest:
            return eval_is_test(n, env);
        case NodeKind::Distinct:
            return eval_distinct(n, env);
        case NodeKind::Between:
            return eval_between(n, env);
        case NodeKind::In:
            return eval_in(n, env);
        case NodeKind::Like:
            return eval_like(n, env);
        case NodeKind::Compare:
            return eval_compare(n, env);
        case NodeKind::RegexMatch:
            return eval_regex_match(n, env);
        case NodeKind::Quantified:
            return eval_quantified(n, env);
        case NodeKind::Subscript:
            return eval_subscript(n, env);
        case NodeKind::FullTextMatch:
            return eval_fulltext_match(n, env);
    }
    return null_text();
}

}  // namespace kivdb::expr
