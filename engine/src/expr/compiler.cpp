// The chain of recognisers that compiles an expression text, in its fixed order of tests.
#include "expr/compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/boolean_text.h"
#include "core/interval_input.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/value.h"
#include "expr/array_element_type.h"
#include "expr/branch_types.h"
#include "expr/decimal_arith.h"
#include "expr/float_cast.h"
#include "expr/functions/array_text.h"
#include "expr/functions/bytea_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/stored_routine_call.h"
#include "expr/literal_forms.h"
#include "expr/static_type.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

std::optional<std::size_t> column_position(const TableDef& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (iequals_ascii(table.columns[i].name, name)) return i;
    }
    return std::nullopt;
}

NodePtr make_column(const TableDef& table, std::size_t index) {
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Column;
    node->index = index;
    node->boolean = table.columns[index].value_type == ValueType::Boolean;
    return node;
}

// --- literals -------------------------------------------------------------------------------

NodePtr step_quoted_literal(Compiler&, const Subject& s) {
    if (auto literal = read_quoted_literal(s.text)) return make_const(std::move(*literal));
    std::optional<Result<std::string>> constant = read_string_constant(s.text);
    if (!constant) return nullptr;
    return *constant ? make_const(std::move(**constant)) : make_error(constant->error());
}

// DATE '…', INTERVAL '…' and the like read as the cast of the quoted text.
NodePtr step_typed_literal(Compiler& c, const Subject& s) {
    const auto cast = typed_literal_as_cast(s.text);
    return cast ? c.compile(*cast, s.depth + 1) : nullptr;
}

NodePtr with_type(NodePtr node, std::optional<ValueType> type) {
    if (!node || !type || node->type == type) return node;
    auto typed = std::make_shared<Node>(*node);
    typed->type = type;
    return typed;
}

NodePtr step_integer_literal(Compiler&, const Subject& s) {
    const auto value = parse_int64_literal(s.text);
    if (!value) return nullptr;
    const bool fits_integer = *value >= INT32_MIN && *value <= INT32_MAX;
    return with_type(make_const(std::to_string(*value)),
                     fits_integer ? ValueType::Integer : ValueType::BigInt);
}

NodePtr step_float_literal(Compiler&, const Subject& s) {
    const auto value = parse_float_literal(s.text);
    if (!value) return nullptr;
    if (auto numeric = numeric_literal_text(s.text)) {
        return with_type(make_const(*numeric), ValueType::Numeric);
    }
    return make_const(float_to_text_unsigned_zero(*value));
}

NodePtr step_keyword(Compiler&, const Subject& s) {
    if (s.upper == "NULL") return make_const(null_text());
    if (s.upper == "TRUE") return make_const("true", true);
    if (s.upper == "FALSE") return make_const("false", true);
    return nullptr;
}

NodePtr step_enclosed(Compiler& c, const Subject& s) {
    if (!is_enclosed_in_parens(s.text)) return nullptr;
    return c.compile(s.text.substr(1, s.text.size() - 2), s.depth + 1);
}

// --- "::" cast ------------------------------------------------------------------------------

CastFamily cast_family(std::string_view type) {
    static constexpr std::array<std::pair<std::string_view, CastFamily>, 16> kNames = {{
        {"INT", CastFamily::Integer},
        {"INT4", CastFamily::Integer},
        {"INT8", CastFamily::Integer},
        {"BIGINT", CastFamily::Integer},
        {"INTEGER", CastFamily::Integer},
        {"SMALLINT", CastFamily::Integer},
        {"REAL", CastFamily::Float},
        {"FLOAT", CastFamily::Float},
        {"NUMERIC", CastFamily::Float},
        {"DECIMAL", CastFamily::Float},
        {"DOUBLE PRECISION", CastFamily::Float},
        {"BOOL", CastFamily::Boolean},
        {"BOOLEAN", CastFamily::Boolean},
        {"TEXT", CastFamily::Text},
        {"CHAR", CastFamily::Text},
        {"VARCHAR", CastFamily::Text},
    }};
    for (const auto& [name, family] : kNames) {
        if (name == type) return family;
    }
    return CastFamily::Other;
}

bool is_type_name_text(std::string_view type) {
    if (type.empty()) return false;
    for (const char c : type) {
        if (!is_word_byte(c) && c != ' ' && c != '(' && c != ')' && c != ',' && c != '[' &&
            c != ']') {
            return false;
        }
    }
    return true;
}

std::string integer_from_float(double x) {
    if (std::isnan(x)) return "0";
    if (x >= 9223372036854775807.0) return "9223372036854775807";
    if (x <= -9223372036854775808.0) return "-9223372036854775808";
    return std::to_string(static_cast<std::int64_t>(std::trunc(x)));
}

bool is_numeric_type_name(std::string_view type) {
    return type.starts_with("NUMERIC") || type.starts_with("DECIMAL");
}

// A number literal cast to a float type; one out of the type's range fails when the statement
// runs.
NodePtr folded_float(std::string_view literal, std::string_view type) {
    std::optional<std::string> cast =
        float_cast_text(literal, single_precision_named(type).value_or(false));
    if (!cast || is_error_text(*cast)) return nullptr;
    return make_const(std::move(*cast));
}

// A literal left part is cast at compile time; a computed one at evaluation time. A number
// cast to NUMERIC keeps its own scale, as a NUMERIC literal does, or takes the declared one.
NodePtr cast_literal(std::string_view left, std::string_view type, CastFamily family) {
    if (is_numeric_type_name(type)) {
        const bool quoted = left.size() >= 2 && left.front() == '\'' && left.back() == '\'';
        std::string cast = cast_to_numeric(quoted ? left.substr(1, left.size() - 2) : left, type);
        // A literal that does not fit fails when the statement runs, not when it compiles.
        return is_error_text(cast) ? nullptr : make_const(std::move(cast));
    }
    if (const auto n = parse_int64_literal(left)) {
        switch (family) {
            case CastFamily::Float:
                return make_const(std::to_string(*n) + ".0");
            case CastFamily::Boolean:
                return make_const(*n != 0 ? "true" : "false", true);
            default:
                return make_const(std::to_string(*n));
        }
    }
    if (const auto x = parse_float_literal(left)) {
        switch (family) {
            case CastFamily::Integer:
                return make_const(integer_from_float(*x));
            case CastFamily::Text:
                return make_const(float_to_text_unsigned_zero(*x));
            default:
                return folded_float(left, type);
        }
    }
    if (left.size() >= 2 && left.front() == '\'' && left.back() == '\'') {
        const std::string inner(left.substr(1, left.size() - 2));
        if (parse_type_name(type) == ValueType::Bytea) {
            // A text that is no bytea input fails when the statement runs.
            std::string bytes = fn::bytea_input(inner);
            return is_error_text(bytes) ? nullptr : make_const(std::move(bytes));
        }
        switch (family) {
            case CastFamily::Integer: {
                const auto n = parse_int64_literal(trim(inner));
                return make_const(n ? std::to_string(*n) : inner);
            }
            case CastFamily::Float: {
                if (!parse_float_literal(trim(inner))) return make_const(inner);
                return folded_float(inner, type);
            }
            case CastFamily::Boolean: {
                // A text that is no boolean fails when the statement runs.
                const std::optional<bool> truth = parse_boolean_text(inner);
                if (!truth) return nullptr;
                return make_const(*truth ? "true" : "false", true);
            }
            default:
                return make_const(inner);
        }
    }
    return nullptr;
}

bool is_datetime_type_name(std::string_view type) {
    return type == "DATE" || type == "INTERVAL" || type.starts_with("INTERVAL(") ||
           type.starts_with("TIMESTAMP") || parse_type_name(type) == ValueType::Time ||
           parse_type_name(type) == ValueType::TimeTz;
}

NodePtr step_cast_colon(Compiler& c, const Subject& s) {
    // The last top-level "::" so that chained casts apply from left to right.
    std::optional<std::size_t> pos;
    for (auto p = s.top.find(s.text, "::"); p; p = s.top.find(s.text, "::", *p + 2)) pos = p;
    if (!pos) return nullptr;
    const std::string type = cast_type_name(s.text.substr(*pos + 2));
    if (!is_type_name_text(type)) return nullptr;
    const std::string_view left = trim(s.text.substr(0, *pos));
    if (NodePtr reference = compile_reference_cast(c, type, left, s.depth)) return reference;
    if (NodePtr oid = compile_reference_oid_cast(c, type, left, s.depth)) return oid;
    if (is_datetime_type_name(type) || type == "UUID") {
        // Dates, timestamps, intervals and UUIDs are read and written back in their type's
        // form, as CAST(... AS type) does.
        auto node = std::make_shared<Node>();
        node->kind = NodeKind::CastAs;
        node->text = type;
        node->kids.push_back(c.compile(left, s.depth + 1));
        return node;
    }
    const std::size_t bound = bounded_text_length(type);
    const CastFamily family = bound ? CastFamily::Text : cast_family(type);
    // An array cast stays a node, so that || and the array operators know its operand.
    const bool array = type.ends_with("[]");
    if (!bound && !array) {
        if (auto folded = cast_literal(left, type, family)) {
            return with_type(std::move(folded), parse_type_name(type));
        }
    }
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::CastColon;
    node->text = type;
    node->sub = static_cast<std::uint8_t>(family);
    node->index = bound;
    node->boolean = family == CastFamily::Boolean;
    node->kids.push_back(compile_cast_operand(c, left, type, s.depth));
    return node;
}

}  // namespace

std::string cast_type_name(std::string_view written) {
    written = trim(written);
    if (istarts_with_ascii(written, "pg_catalog.")) written.remove_prefix(11);
    // A quoted lower-case name ("int8", as catalog readers write a type) is the type's own
    // name; the quoted single-byte "char" of the catalogs reads as text.
    if (written.size() > 2 && written.front() == '"' &&
        written.find('"', 1) == written.size() - 1) {
        const std::string_view inner = written.substr(1, written.size() - 2);
        const bool lower = std::none_of(inner.begin(), inner.end(),
                                        [](char ch) { return ch >= 'A' && ch <= 'Z'; });
        if (lower || iequals_ascii(inner, "char")) return cast_type_name(inner);
    }
    std::string type = to_upper_ascii(written);
    if (type == "OID") type = "BIGINT";
    return type;
}

NodePtr compile_cast_operand(Compiler& c, std::string_view operand, std::string_view type,
                             int depth) {
    std::string bare = to_upper_ascii(operand);
    std::erase_if(bare, [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; });
    if (type.ends_with("[]") && bare == "ARRAY[]") return make_const("{}");
    return c.compile(operand, depth + 1);
}

std::size_t bounded_text_length(std::string_view type) {
    static constexpr std::string_view kBounded[] = {"VARCHAR(", "CHARACTER VARYING(", "CHARACTER(",
                                                    "CHAR(", "BPCHAR("};
    for (const std::string_view head : kBounded) {
        if (!type.starts_with(head) || !type.ends_with(')')) continue;
        const auto n =
            parse_int64_literal(trim(type.substr(head.size(), type.size() - head.size() - 1)));
        return n && *n > 0 ? static_cast<std::size_t>(*n) : 0;
    }
    return 0;
}

NodePtr compile_reference_cast(Compiler& c, std::string_view type, std::string_view operand,
                               int depth) {
    const FunctionDef* reference = catalog_cast_function(type);
    if (reference == nullptr) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Call;
    node->fn = reference;
    node->text = std::string(operand);
    node->texts.emplace_back(operand);
    node->kids.push_back(c.compile(operand, depth + 1));
    return node;
}

NodePtr compile_reference_oid_cast(Compiler& c, std::string_view type, std::string_view operand,
                                   int depth) {
    // OID reads as BIGINT here; PostgreSQL casts a reference type to int4 and int8 alike.
    static constexpr std::string_view kOidTypes[] = {"BIGINT", "INT8", "INTEGER", "INT4", "INT"};
    if (std::find(std::begin(kOidTypes), std::end(kOidTypes), type) == std::end(kOidTypes)) {
        return nullptr;
    }
    // The operand compiles once (the compiler keeps it by its text) whichever cast reads it.
    const NodePtr reference = c.compile(operand, depth + 1);
    if (!reference || reference->kind != NodeKind::Call || reference->fn == nullptr) {
        return nullptr;
    }
    const FunctionDef* as_oid = catalog_cast_oid_function(*reference->fn);
    if (as_oid == nullptr) return nullptr;
    auto node = std::make_shared<Node>(*reference);
    node->fn = as_oid;
    return with_type(std::move(node), ValueType::BigInt);
}

namespace {

// --- column references and concatenation ----------------------------------------------------

NodePtr step_column(Compiler& c, const Subject& s) {
    // A name reference ("t"."a.b", t.a) is cut at its dots outside quotes; a quoted name keeps
    // its case.
    if (const auto parts = read_name_reference(s.text)) {
        const TableDef& table = c.table();
        const bool quoted = s.text.back() == '"';
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const std::string& name = table.columns[i].name;
            if (quoted ? name == parts->back() : iequals_ascii(name, parts->back())) {
                return make_column(table, i);
            }
        }
    }
    const std::size_t dot = s.text.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? s.text : s.text.substr(dot + 1);
    if (name.find_first_of("(+-*/%|#") != std::string_view::npos) return nullptr;
    // What precedes the last dot qualifies the name only when it is one word: in a.x + b.y the
    // dot ends an operand, not a qualifier.
    if (dot != std::string_view::npos &&
        s.text.substr(0, dot).find_first_of(" \t\n(+-*/%|#<>=,") != std::string_view::npos) {
        return nullptr;
    }
    static constexpr std::array<std::string_view, 7> kNotColumns = {
        "CASE ", "CAST(", "COALESCE(", "NVL(", "NVL2(", "DECODE(", "NULLIF("};
    for (const auto prefix : kNotColumns) {
        if (s.upper.starts_with(prefix)) return nullptr;
    }
    const auto index = column_position(c.table(), name);
    return index ? make_column(c.table(), *index) : nullptr;
}

NodePtr step_concat(Compiler& c, const Subject& s) {
    std::vector<NodePtr> pieces;
    std::size_t start = 0;
    for (auto p = s.top.find(s.text, "||"); p; p = s.top.find(s.text, "||", start)) {
        pieces.push_back(c.compile(s.text.substr(start, *p - start), s.depth + 1));
        start = *p + 2;
    }
    if (pieces.empty()) return nullptr;
    pieces.push_back(c.compile(s.text.substr(start), s.depth + 1));
    NodePtr node = make_node(NodeKind::Concat, std::move(pieces));
    if (auto refusal = concat_operator_refusal(*node)) return make_error(*refusal);
    return node;
}

// --- built-in functions ---------------------------------------------------------------------

std::string_view call_name(const Subject& s) {
    const std::size_t open = s.upper.find('(');
    if (open == std::string::npos || open == 0) return {};
    // NAME (args) is the same call as NAME(args).
    const std::string_view name = trim(std::string_view(s.upper).substr(0, open));
    if (name.empty()) return {};
    for (const char ch : name) {
        if (!is_word_byte(ch) && ch != '.') return {};
    }
    // Only a call that spans the whole text: NAME(...) + 1 is arithmetic over the call.
    const auto close = find_matching_paren_from(s.text, open);
    if (!close || *close != s.text.size() - 1) return {};
    return name;
}

NodePtr compile_call(Compiler& c, const Subject& s, const FunctionDef& def) {
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Call;
    node->fn = &def;
    if (def.form != FunctionForm::Call) {
        node->text = std::string(s.text);
        return node;
    }
    const std::size_t open = s.text.find('(');
    const std::string_view args = s.text.substr(open + 1, s.text.size() - open - 2);
    node->text = std::string(args);
    if (!trim(args).empty()) {
        for (const auto piece : split_top_level_commas(args)) {
            node->texts.emplace_back(trim(piece));
        }
    }
    const std::size_t n = node->texts.size();
    // No built-in of this name takes that many arguments: the call fails, as in PostgreSQL,
    // rather than answering NULL.
    if (n < def.min_args || (def.max_args != kVariadic && n > def.max_args)) {
        return make_error("function " + to_lower_ascii(def.name) + " does not exist");
    }
    if ((def.flags & kFnRawArgs) == 0) {
        for (const auto& text : node->texts) node->kids.push_back(c.compile(text, s.depth + 1));
    }
    return node;
}

NodePtr compile_function(Compiler& c, const Subject& s, bool after_operators) {
    const FunctionDef* def = find_function(s.upper, call_name(s), after_operators);
    return def ? compile_call(c, s, *def) : nullptr;
}

NodePtr step_functions(Compiler& c, const Subject& s) { return compile_function(c, s, false); }

// NAME(args) that nothing else took: a stored function, looked up when the call runs.
NodePtr step_stored_call(Compiler& c, const Subject& s) {
    const auto open = stored_call_open(s.text);
    if (!open) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Call;
    node->fn = &stored_routine_call_def();
    node->text = std::string(s.text);
    const std::string_view args = s.text.substr(*open + 1, s.text.size() - *open - 2);
    if (!trim(args).empty()) {
        for (const auto piece : split_top_level_commas(args)) {
            node->texts.emplace_back(trim(piece));
            node->kids.push_back(c.compile(piece, s.depth + 1));
        }
    }
    return node;
}
NodePtr step_late_functions(Compiler& c, const Subject& s) { return compile_function(c, s, true); }

// --- arithmetic -----------------------------------------------------------------------------

NodePtr step_arith(Compiler& c, const Subject& s) {
    const auto terms = split_arith_terms(s.text);
    if (terms.size() < 3 && s.text.size() > 1 && s.text.front() == '+') {
        return c.compile(s.text.substr(1), s.depth + 1);
    }
    if (terms.size() < 3) {
        // A leading minus negates what follows it: -x is 0 - x.
        if (s.text.size() > 1 && s.text.front() == '-' && !s.top.find(s.text, "^")) {
            auto node = std::make_shared<Node>();
            node->kind = NodeKind::Arith;
            node->kids = {make_const("0"), c.compile(s.text.substr(1), s.depth + 1)};
            node->ops.push_back('-');
            node->negated = true;  // an interval has no 0 - x, only -x
            return node;
        }
        return nullptr;
    }
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Arith;
    std::vector<bool> quoted;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i % 2 == 0) {
            node->kids.push_back(c.compile(terms[i], s.depth + 1));
            quoted.push_back(terms[i].front() == '\'');
        } else {
            node->ops.push_back(terms[i].front());
        }
    }
    if (auto refusal = arithmetic_literal_refusal(*node, quoted)) return make_error(*refusal);
    return node;
}

// a ^ b is power(a, b). It binds tighter than * / % and groups from the left, so the last
// top-level ^ splits; a sign before the base belongs to the base (-2 ^ 2 is 4).
NodePtr step_power(Compiler& c, const Subject& s) {
    std::optional<std::size_t> pos;
    for (auto p = s.top.find(s.text, "^"); p; p = s.top.find(s.text, "^", *p + 1)) pos = p;
    if (!pos) return nullptr;
    const std::string_view base = trim(s.text.substr(0, *pos));
    const std::string_view exponent = trim(s.text.substr(*pos + 1));
    if (base.empty() || exponent.empty()) return nullptr;
    return c.compile("POWER(" + std::string(base) + ", " + std::string(exponent) + ")",
                     s.depth + 1);
}

// The prefix operators |/ (square root), ||/ (cube root) and @ (absolute value). Like every
// operator written with symbols they bind more loosely than + and -, so the operand is all
// that follows; the roots are double precision's.
NodePtr step_prefix_operator(Compiler& c, const Subject& s) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPrefixes = {
        {{"||/", "CBRT(("}, {"|/", "SQRT(("}, {"@", "ABS(("}}};
    for (const auto& [prefix, call] : kPrefixes) {
        if (!s.text.starts_with(prefix)) continue;
        const std::string_view operand = trim(s.text.substr(prefix.size()));
        if (operand.empty() || operand.front() == '>' || operand.front() == '@') return nullptr;
        const std::string_view cast = prefix == "@" ? ")" : ")::DOUBLE PRECISION";
        return c.compile(std::string(call) + std::string(operand) + std::string(cast) + ")",
                         s.depth + 1);
    }
    return nullptr;
}

// --- AT TIME ZONE ---------------------------------------------------------------------------

// value AT TIME ZONE zone is timezone(zone, value); the last top-level one applies last.
NodePtr step_at_time_zone(Compiler& c, const Subject& s) {
    std::optional<std::size_t> pos;
    for (auto p = s.top.find(s.upper, " AT TIME ZONE "); p;
         p = s.top.find(s.upper, " AT TIME ZONE ", *p + 1)) {
        pos = p;
    }
    if (!pos) return nullptr;
    const std::string_view value = trim(s.text.substr(0, *pos));
    const std::string_view zone = trim(s.text.substr(*pos + 14));
    if (value.empty() || zone.empty()) return nullptr;
    return c.compile("TIMEZONE(" + std::string(zone) + ", " + std::string(value) + ")",
                     s.depth + 1);
}

// --- final column lookups and the fallback ---------------------------------------------------

NodePtr step_whole_column(Compiler& c, const Subject& s) {
    const auto index = column_position(c.table(), s.text);
    return index ? make_column(c.table(), *index) : nullptr;
}

NodePtr step_last_column(Compiler& c, const Subject& s) {
    const std::size_t dot = s.text.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const auto index = column_position(c.table(), s.text.substr(dot + 1));
    return index ? make_column(c.table(), *index) : nullptr;
}

// The chain, in its order of tests.
constexpr CompileStep kChain[] = {
    &step_quoted_literal,
    &step_integer_literal,
    &step_float_literal,
    &step_keyword,
    &step_typed_literal,
    &step_enclosed,
    &compile_collate,
    // Boolean operators and predicates bind more loosely than every other form.
    &compile_or,
    &compile_and,
    &compile_not,
    &compile_distinct,
    &compile_is_test,
    &compile_between,
    &compile_in,
    &compile_similar,
    &compile_regex,
    &compile_like,
    &compile_comparison,
    &compile_starts_with,
    &compile_vector_operator,
    &compile_bitwise_and,
    &step_cast_colon,
    &compile_fulltext,
    &compile_text_search,
    &compile_json,
    &step_column,
    &step_prefix_operator,
    &step_concat,
    &compile_case,
    &compile_cast_as,
    &compile_type_input_call,
    &step_functions,
    &step_arith,
    &step_power,
    &step_at_time_zone,
    &compile_array_constructor,
    &compile_subscript,
    &step_late_functions,
    &step_whole_column,
    &step_last_column,
    &step_stored_call,
};

}  // namespace

Subject::Subject(std::string_view trimmed, int nesting)
    : text(trimmed), upper(to_upper_ascii(trimmed)), top(trimmed), depth(nesting) {}

NodePtr make_const(std::string value, bool boolean) {
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Const;
    node->text = std::move(value);
    node->boolean = boolean;
    return node;
}

NodePtr make_error(std::string_view message) { return make_const(make_error_text(message)); }

NodePtr make_node(NodeKind kind, std::vector<NodePtr> kids, bool boolean) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->kids = std::move(kids);
    node->boolean = boolean;
    return node;
}

namespace {

// An unquoted name folds to lower case; a quoted one keeps its text.
std::optional<std::string> name_as_read(std::string_view part) {
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"' &&
        part.substr(1, part.size() - 2).find('"') == std::string_view::npos) {
        return std::string(part.substr(1, part.size() - 2));
    }
    if (part.empty() || is_ascii_digit(part.front()) ||
        !std::all_of(part.begin(), part.end(),
                     [](char c) { return is_word_byte(c) || c == '$'; })) {
        return std::nullopt;
    }
    return to_lower_ascii(part);
}

}  // namespace

std::string unknown_expression_message(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        if (std::optional<std::string> name = name_as_read(text)) {
            return "column \"" + *name + "\" does not exist";
        }
    } else if (text.find('"') == std::string_view::npos) {
        const std::optional<std::string> table = name_as_read(text.substr(0, dot));
        const std::optional<std::string> column = name_as_read(text.substr(dot + 1));
        if (table && column) return "column " + *table + "." + *column + " does not exist";
    }
    return "column or expression '" + std::string(text) + "' does not exist";
}

NodePtr Compiler::compile(std::string_view text, int depth) {
    const std::string_view trimmed = trim(text);
    if (depth > kMaxExprDepth) return make_error("stack depth limit exceeded");
    std::string key(trimmed);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (memo_.size() >= kMaxExprNodes) return make_error("expression is too complex");
    NodePtr node = compile_uncached(trimmed, depth);
    memo_.emplace(std::move(key), node);
    return node;
}

NodePtr Compiler::compile_uncached(std::string_view trimmed, int depth) {
    const Subject subject(trimmed, depth);
    for (const CompileStep step : kChain) {
        if (NodePtr node = step(*this, subject)) return typed(std::move(node));
    }
    return make_error(unknown_expression_message(trimmed));
}

namespace {

// The positions of the operands a node compares with one another.
std::vector<std::size_t> compared_positions(const Node& node) {
    std::vector<std::size_t> out;
    switch (node.kind) {
        case NodeKind::CaseSimple: {
            // The WHEN values sit at odd positions: only they meet the operand.
            out.push_back(0);
            const std::size_t pairs_end = node.kids.size() - (node.sub ? 1 : 0);
            for (std::size_t i = 1; i + 1 < pairs_end; i += 2) out.push_back(i);
            return out;
        }
        case NodeKind::Quantified:
            if (!node.fold) return out;
            [[fallthrough]];
        case NodeKind::Compare:
        case NodeKind::Distinct:
        case NodeKind::Between:
        case NodeKind::In:
            for (std::size_t i = 0; i < node.kids.size(); ++i) out.push_back(i);
            return out;
        default:
            return out;
    }
}

// A CASE or COALESCE of a date or time type yields its quoted literals in that type
// ('9:00' beside a TIME is 09:00:00): each is cast when it is chosen, so a TIMESTAMPTZ is read
// in the zone of the session that runs it. nullptr when nothing changes; an error node when a
// literal does not read.
NodePtr with_typed_results(const Node& node) {
    if (!node.type || !is_ordered_datetime(*node.type)) return nullptr;
    static constexpr std::pair<ValueType, std::string_view> kCastNames[] = {
        {ValueType::Time, "TIME"},
        {ValueType::TimeTz, "TIMETZ"},
        {ValueType::Date, "DATE"},
        {ValueType::Timestamp, "TIMESTAMP"},
        {ValueType::TimestampTz, "TIMESTAMPTZ"}};
    std::shared_ptr<Node> out;
    for (const std::size_t i : result_positions(node)) {
        if (!is_untyped_literal(*node.kids[i])) continue;
        if (auto read = value_text_as(*node.type, node.kids[i]->text); !read) {
            return make_error(read.error());
        }
        if (!out) out = std::make_shared<Node>(node);
        auto cast = std::make_shared<Node>();
        cast->kind = NodeKind::CastAs;
        for (const auto& [type, name] : kCastNames) {
            if (type == *node.type) cast->text = name;
        }
        cast->type = node.type;
        cast->kids.push_back(node.kids[i]);
        out->kids[i] = std::move(cast);
    }
    return out;
}

// The refusal of AND, OR or NOT over an operand known to yield something other than a boolean
// (`a > 0 AND name::text`), which PostgreSQL refuses rather than reading the text as a truth.
std::optional<std::string> non_boolean_operand(const Node& node) {
    std::string_view word;
    switch (node.kind) {
        case NodeKind::And:
            word = "AND";
            break;
        case NodeKind::Or:
            word = "OR";
            break;
        case NodeKind::Not:
            word = "NOT";
            break;
        default:
            return std::nullopt;
    }
    for (const NodePtr& kid : node.kids) {
        if (kid->boolean || !kid->type || *kid->type == ValueType::Boolean) continue;
        return "argument of " + std::string(word) + " must be type boolean, not type " +
               to_lower_ascii(type_name(*kid->type));
    }
    return std::nullopt;
}

// A comparison with numbers reads its quoted literals as their type: one that does not read is
// refused (prod_id = 'abc', PostgreSQL's 22P02 or 22003), one written with blanks around it
// compares as its number (prod_id = ' 1 '). nullptr when nothing changes.
NodePtr with_numeric_literals(const Node& node, const std::vector<NodePtr>& operands,
                              const std::vector<std::size_t>& positions) {
    const std::optional<ValueType> type = numeric_comparison_type(operands);
    if (!type) return nullptr;
    std::shared_ptr<Node> out;
    for (const std::size_t i : positions) {
        const Node& operand = *node.kids[i];
        if (!is_untyped_literal(operand)) continue;
        if (auto refusal = literal_input_refusal(*type, operand.text)) return make_error(*refusal);
        const std::string_view number = trim(operand.text);
        if (number.size() == operand.text.size()) continue;
        if (!out) out = std::make_shared<Node>(node);
        out->kids[i] = make_const(std::string(number));
    }
    return out;
}

// A comparison's quoted literals beside an interval or an array are that type's input, refused
// as PostgreSQL refuses them before any row is read: interval_col = 'x' (22007), and
// int_array_col = '{a}' with each element read as the array's element type (22P02).
std::optional<std::string> unreadable_interval_or_array(const std::vector<NodePtr>& operands,
                                                        const TableDef& table) {
    std::optional<ValueType> element;
    bool interval = false;
    for (const NodePtr& operand : operands) {
        if (is_untyped_literal(*operand)) continue;
        interval = interval || operand->type == ValueType::Interval;
        if (!element) element = array_element_type(*operand, table);
    }
    if (!interval && !element) return std::nullopt;
    for (const NodePtr& operand : operands) {
        if (!is_untyped_literal(*operand)) continue;
        if (interval) {
            if (auto refused = interval_input_error(operand->text)) return refused;
            continue;
        }
        Result<fn::ArrayLiteral> array = fn::read_array_literal(operand->text);
        if (!array) return error_message_of(array.error());
        for (const std::string& item : array->elements) {
            if (is_null_text(item)) continue;
            if (auto refused = literal_input_refusal(*element, item)) return refused;
        }
    }
    return std::nullopt;
}

}  // namespace

NodePtr Compiler::typed(NodePtr node) {
    if (auto refusal = non_boolean_operand(*node)) return make_error(*refusal);
    if (!node->type) node = with_type(std::move(node), static_type_of(*node, *this));
    if (auto refusal = branch_type_refusal(*node)) return make_error(*refusal);
    if (auto refusal = string_number_refusal(*node)) return make_error(*refusal);
    if (NodePtr cast = with_typed_results(*node)) return cast;
    const std::vector<std::size_t> positions = compared_positions(*node);
    std::vector<NodePtr> operands;
    for (const std::size_t i : positions) operands.push_back(node->kids[i]);
    if (auto refusal = unreadable_literal(operands)) return make_error(*refusal);
    if (auto refusal = unreadable_interval_or_array(operands, table_)) {
        return make_error(*refusal);
    }
    if (NodePtr numbers = with_numeric_literals(*node, operands, positions)) return numbers;
    return node;
}

std::vector<std::string_view> split_arith_terms(std::string_view text) {
    std::vector<std::string_view> terms;
    const TopLevelMap top(text);
    std::size_t start = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char ch = text[i];
        if (ch != '+' && ch != '-' && ch != '*' && ch != '/' && ch != '%') continue;
        if (!top.at_top(i)) continue;
        const std::string_view operand = trim(text.substr(start, i - start));
        // A sign (or nothing) before an operator is part of the next operand: 2 * -3, - - 5.
        if (operand.find_first_not_of("+- \t") == std::string_view::npos) continue;
        // A sign after ^ belongs to the power's exponent: 2 ^ -2.
        if ((ch == '+' || ch == '-') && operand.back() == '^') continue;
        // The sign of an exponent belongs to its number: 1e-3.
        if ((ch == '+' || ch == '-') && (operand.back() == 'e' || operand.back() == 'E') &&
            parse_float_literal(std::string(operand) + "0")) {
            continue;
        }
        terms.push_back(operand);
        terms.push_back(text.substr(i, 1));
        start = i + 1;
    }
    const std::string_view last = trim(text.substr(start));
    if (!last.empty()) terms.push_back(last);
    if (terms.size() < 3) return {};
    return terms;
}

}  // namespace kivdb::expr
