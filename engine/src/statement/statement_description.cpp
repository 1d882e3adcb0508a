// Statement descriptions: parameter types from casts, compared columns and INSERT targets;
// result columns from the query's description or the RETURNING list over the table.
#include "statement/statement_description.h"

#include <map>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "query/expression_typing.h"
#include "query/join_parse.h"
#include "query/operand_scan.h"
#include "query/query_description.h"
#include "query/relation.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "state/engine.h"
#include "statement/parameter_substitution.h"

namespace kivdb {

namespace {

constexpr std::string_view kComparisons[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
constexpr std::string_view kArithmetic[] = {"+", "-", "*", "/", "%"};

template <std::size_t N>
bool is_one_of(std::string_view token, const std::string_view (&list)[N]) {
    for (std::string_view item : list) {
        if (token == item) return true;
    }
    return false;
}

// A parameter's type: the value type it is read as, and the OID it is sent as when that is
// no plain mapping of the value type (0 otherwise).
struct ParameterType {
    ValueType type = ValueType::Text;
    std::int32_t oid = 0;
};

// The relations a statement reads, without rows: its FROM list (tables, views, CTEs and
// subqueries), or the target of INSERT, UPDATE and DELETE.
std::vector<DescribedRelation> named_relations(Engine& engine, std::string_view text) {
    std::vector<DescribedRelation> out;
    const TableStore& store = engine.store();
    auto add = [&](std::string_view table, std::string_view alias) {
        if (const auto k = find_table_index(store, table)) {
            Relation rel = relation_of_table(store, *k, alias.empty() ? table : alias);
            std::vector<std::int32_t> oids(rel.columns.size(), 0);
            out.push_back({std::move(rel), std::move(oids)});
        }
    };
    if (starts_with_words(text, "SELECT") || starts_with_words(text, "WITH")) {
        if (auto rel = describe_from_relation(engine, text)) {
            out.push_back(std::move(*rel));
            return out;
        }
        // A FROM list the description cannot read whole: its stored tables still tell.
        auto select = parse_select(text);
        if (!select || select->from.empty()) return out;
        auto from = parse_from_list(select->from);
        if (!from) return out;
        add(from->first.table, from->first.alias);
        for (const JoinItem& join : from->joins) add(join.source.table, join.source.alias);
        return out;
    }
    const std::string table = extract_statement_table(text);
    if (!table.empty()) add(table, "");
    return out;
}

// What a placeholder's type is read from: the statement, its recognition copy and relations.
struct PlaceholderScope {
    Engine& engine;
    std::string_view text;
    std::string_view u;
    const std::vector<DescribedRelation>& relations;

    std::string_view word(TextSpan span) const {
        return u.substr(span.begin, span.end - span.begin);
    }

    // The type of the expression at `span`: over the first relation that knows it, or over
    // none; a plain column keeps the OID it is sent as.
    std::optional<ParameterType> type_of(TextSpan span) const {
        if (span.empty()) return std::nullopt;
        const std::string_view e = trim(text.substr(span.begin, span.end - span.begin));
        if (is_enclosed_in_parens(e)) {
            const std::string_view inner = trim(e.substr(1, e.size() - 2));
            if (starts_with_words(inner, "SELECT") || starts_with_words(inner, "WITH")) {
                auto columns = describe_query_columns(engine, inner);
                if (!columns || columns->size() != 1) return std::nullopt;
                const ResultColumn& column = columns->front();
                const bool plain = column.oid == type_oid(column.value_type);
                return ParameterType{column.value_type, plain ? 0 : column.oid};
            }
        }
        for (const DescribedRelation& d : relations) {
            const auto type = expression_type(e, &d.rel);
            if (!type) continue;
            const auto column = plain_column(e, d.rel);
            std::int32_t oid = column ? d.oids[*column] : 0;
            // An array is sent as its own array type (int4[]), never as anyarray.
            if (oid == 0 && *type == ValueType::Array) oid = expression_wire_oid(e, &d.rel);
            return ParameterType{*type, oid};
        }
        return typed(expression_type(e, nullptr));
    }

    static std::optional<ParameterType> typed(std::optional<ValueType> type) {
        if (!type) return std::nullopt;
        return ParameterType{*type, 0};
    }

    // The operand before the token ending at `end`, NOT skipped ("x NOT IN", "x NOT BETWEEN").
    TextSpan operand_before_word(std::size_t end) const {
        const TextSpan before = token_ending_at(u, end);
        const std::size_t at = word(before) == "NOT" ? before.begin : end;
        return operand_ending_at(u, at, OperandReach::Arithmetic);
    }
};

// A number (or a parameter: it reads as one) is what arithmetic on a parameter makes it.
std::optional<ParameterType> numeric_only(std::optional<ParameterType> type) {
    if (!type || !is_numeric_type(type->type)) return std::nullopt;
    return ParameterType{type->type, 0};
}

// `x + $1`, `$1 * 2`: the other operand of an arithmetic operator, one primary.
std::optional<ParameterType> arithmetic_type(const PlaceholderScope& s, const PlaceholderSpan& at) {
    const TextSpan after = token_starting_at(s.u, at.end);
    if (is_one_of(s.word(after), kArithmetic)) {
        if (auto type = numeric_only(
                s.type_of(operand_starting_at(s.u, after.end, OperandReach::Primary)))) {
            return type;
        }
    }
    const TextSpan before = token_ending_at(s.u, at.begin);
    if (is_one_of(s.word(before), kArithmetic)) {
        return numeric_only(s.type_of(operand_ending_at(s.u, before.begin, OperandReach::Primary)));
    }
    return std::nullopt;
}

// A VARCHAR compared with a parameter is compared as text, so the parameter is text.
std::optional<ParameterType> compared_as(std::optional<ParameterType> type) {
    if (type && type->type == ValueType::Varchar) type->type = ValueType::Text;
    return type;
}

// `expr = $1`, `$1 < expr`: the whole other side of a comparison. In UPDATE's SET list
// `col = $1` assigns, and the parameter takes the column's own type.
std::optional<ParameterType> comparison_type(const PlaceholderScope& s, const PlaceholderSpan& at) {
    const TextSpan before = token_ending_at(s.u, at.begin);
    if (is_one_of(s.word(before), kComparisons)) {
        const TextSpan left = operand_ending_at(s.u, before.begin, OperandReach::Arithmetic);
        const std::string_view lead = s.word(token_ending_at(s.u, left.begin));
        const bool assignment = s.word(before) == "=" && starts_with_words(s.u, "UPDATE") &&
                                (lead == "SET" || lead == ",");
        const auto type = s.type_of(left);
        if (type) return assignment ? type : compared_as(type);
    }
    const TextSpan after = token_starting_at(s.u, at.end);
    if (is_one_of(s.word(after), kComparisons)) {
        return compared_as(
            s.type_of(operand_starting_at(s.u, after.end, OperandReach::Arithmetic)));
    }
    return std::nullopt;
}

// `x BETWEEN $1 AND $2` takes x's type; `$1 BETWEEN low AND high` the low bound's.
std::optional<ParameterType> between_type(const PlaceholderScope& s, const PlaceholderSpan& at) {
    const TextSpan before = token_ending_at(s.u, at.begin);
    if (s.word(before) == "BETWEEN") {
        return compared_as(s.type_of(s.operand_before_word(before.begin)));
    }
    if (s.word(before) == "AND") {
        const TextSpan low = operand_ending_at(s.u, before.begin, OperandReach::Arithmetic);
        const TextSpan between = token_ending_at(s.u, low.begin);
        if (!low.empty() && s.word(between) == "BETWEEN") {
            return compared_as(s.type_of(s.operand_before_word(between.begin)));
        }
    }
    const TextSpan after = token_starting_at(s.u, at.end);
    if (s.word(after) == "BETWEEN") {
        return s.type_of(operand_starting_at(s.u, after.end, OperandReach::Arithmetic));
    }
    return std::nullopt;
}

// `x IN ($1, $2)` takes x's type; `$1 IN (a, b)` the first item's (or the subquery's column);
// an argument of generate_series is an integer.
std::optional<ParameterType> list_type(const PlaceholderScope& s, const PlaceholderSpan& at) {
    const std::string_view lead = s.word(token_ending_at(s.u, at.begin));
    const std::string_view trail = s.word(token_starting_at(s.u, at.end));
    const bool item = (lead == "(" || lead == ",") && (trail == ")" || trail == ",");
    if (const std::size_t open = enclosing_paren(s.u, at.begin);
        item && open != std::string_view::npos) {
        const TextSpan before = token_ending_at(s.u, open);
        if (s.word(before) == "IN") {
            return compared_as(s.type_of(s.operand_before_word(before.begin)));
        }
        if (s.word(before) == "GENERATE_SERIES") return ParameterType{ValueType::Integer};
    }
    TextSpan in = token_starting_at(s.u, at.end);
    if (s.word(in) == "NOT") in = token_starting_at(s.u, in.end);
    if (s.word(in) != "IN") return std::nullopt;
    const TextSpan list = operand_starting_at(s.u, in.end, OperandReach::Primary);
    const std::string_view written = s.text.substr(list.begin, list.end - list.begin);
    if (list.empty() || !is_enclosed_in_parens(written)) return std::nullopt;
    if (auto type = s.type_of(list)) return type;  // a subquery
    for (std::string_view piece : split_top_level_commas(written.substr(1, written.size() - 2))) {
        const auto begin = static_cast<std::size_t>(piece.data() - s.text.data());
        if (auto type = s.type_of({begin, begin + piece.size()})) return type;
    }
    return std::nullopt;
}

// The calls whose arguments resolve to one common type: a parameter among them takes the first
// other argument's known type (COALESCE($1, flag) is boolean).
constexpr std::string_view kCommonTypeCalls[] = {"COALESCE", "GREATEST", "LEAST", "NULLIF"};
// The functions PostgreSQL resolves to their double precision form for an argument of unknown
// type, double precision being its preferred numeric type: round($1) is round(float8).
constexpr std::string_view kFloatCalls[] = {"ROUND", "ABS",     "SQRT",    "CBRT",   "FLOOR",
                                            "CEIL",  "CEILING", "EXP",     "LN",     "SIGN",
                                            "POWER", "POW",     "DEGREES", "RADIANS"};

// `f(…, $1, …)`: an argument of a call whose other arguments or own signature tell its type.
std::optional<ParameterType> call_argument_type(const PlaceholderScope& s,
                                                const PlaceholderSpan& at) {
    const std::string_view lead = s.word(token_ending_at(s.u, at.begin));
    const std::string_view trail = s.word(token_starting_at(s.u, at.end));
    const std::size_t open = enclosing_paren(s.u, at.begin);
    if ((lead != "(" && lead != ",") || (trail != ")" && trail != ",") ||
        open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = s.word(token_ending_at(s.u, open));
    const auto close = find_matching_paren_from(s.u, open);
    if (!close) return std::nullopt;
    const std::string_view inside = s.text.substr(open + 1, *close - open - 1);
    const std::vector<std::string_view> args = split_top_level_commas(inside);
    if (is_one_of(name, kCommonTypeCalls)) {
        for (const std::string_view arg : args) {
            const auto begin = static_cast<std::size_t>(arg.data() - s.text.data());
            if (begin <= at.begin && at.end <= begin + arg.size()) continue;
            if (auto type = s.type_of({begin, begin + arg.size()})) return type;
        }
        return std::nullopt;
    }
    if (!is_one_of(name, kFloatCalls)) return std::nullopt;
    // round(x, digits) exists only over NUMERIC, its digits an integer.
    if (name == "ROUND" && args.size() == 2) {
        const auto second = static_cast<std::size_t>(args[1].data() - s.text.data());
        return ParameterType{at.begin < second ? ValueType::Numeric : ValueType::Integer};
    }
    return ParameterType{ValueType::DoublePrecision};
}

// `a[$1]`, `a[$1:$2]`: an array subscript is an integer.
std::optional<ParameterType> subscript_type(const PlaceholderScope& s, const PlaceholderSpan& at) {
    const std::string_view lead = s.word(token_ending_at(s.u, at.begin));
    const std::string_view trail = s.word(token_starting_at(s.u, at.end));
    if ((lead == "[" || lead == ":") && (trail == "]" || trail == ":")) {
        return ParameterType{ValueType::Integer};
    }
    return std::nullopt;
}

// The type one placeholder is used as, from the text around it: an explicit cast, a row count,
// then the expression it meets, the tightest-binding first as PostgreSQL resolves them.
std::optional<ParameterType> placeholder_type(const PlaceholderScope& s,
                                              const PlaceholderSpan& at) {
    const std::string_view after = s.u.substr(at.end);
    if (after.starts_with("::")) {
        const std::size_t stop = after.find_first_of(" ,)=<>+-*/;|", 2);
        const std::string_view type =
            after.substr(2, stop == std::string_view::npos ? stop : stop - 2);
        // $1::int[] is of the array type; the cast reads its text.
        if (type.ends_with("]")) return ParameterType{ValueType::Text, type_name_oid(type)};
        return ParameterType{parse_type_name(type)};
    }
    const std::string_view before = trim_end(s.u.substr(0, at.begin));
    if (before.ends_with("CAST(") || before.ends_with("CAST (")) {
        const auto as = match_leading_words(after, {"AS"});
        if (as) {
            const std::size_t close = after.find(')', *as);
            return ParameterType{parse_type_name(trim(after.substr(*as, close - *as)))};
        }
    }
    if (before.ends_with("LIMIT") || before.ends_with("OFFSET")) {
        return ParameterType{ValueType::BigInt};
    }
    for (auto rule : {&subscript_type, &arithmetic_type, &comparison_type, &between_type,
                      &list_type, &call_argument_type}) {
        if (auto type = rule(s, at)) return type;
    }
    return std::nullopt;
}

// The "(" of the innermost subquery around `at`, or npos at the statement's own level.
std::size_t enclosing_subquery(std::string_view u, std::size_t at) {
    for (std::size_t open = enclosing_paren(u, at); open != std::string_view::npos;
         open = enclosing_paren(u, open)) {
        const std::string_view inside = u.substr(open + 1);
        if (starts_with_words(inside, "SELECT") || starts_with_words(inside, "WITH")) return open;
    }
    return std::string_view::npos;
}

// A subquery's relations, then the outer ones its correlated names may reach.
std::vector<DescribedRelation> subquery_relations(Engine& engine, std::string_view text,
                                                  std::string_view u, std::size_t open,
                                                  const std::vector<DescribedRelation>& outer) {
    const auto close = find_matching_paren_from(u, open);
    const std::size_t end = close ? *close : text.size();
    std::vector<DescribedRelation> out =
        named_relations(engine, text.substr(open + 1, end - open - 1));
    out.insert(out.end(), outer.begin(), outer.end());
    return out;
}

// INSERT … VALUES: each placeholder that is a whole item takes its target column's type.
void insert_parameter_types(Engine& engine, std::string_view text,
                            StatementDescription& description) {
    std::vector<std::optional<ValueType>>& types = description.parameters;
    auto insert = parse_insert(text);
    if (!insert || insert->form != InsertForm::Values) return;
    const auto k = find_table_index(engine.store(), insert->table);
    if (!k) return;
    const TableDef& def = engine.store().tables[*k];
    for (const auto& tuple : insert->tuples) {
        for (std::size_t i = 0; i < tuple.size(); ++i) {
            const auto spans = find_placeholders(tuple[i]);
            if (spans.size() != 1 || spans[0].begin != 0 || spans[0].end != tuple[i].size()) {
                continue;
            }
            const std::size_t n = spans[0].number;
            std::optional<std::size_t> column = i;
            if (!insert->columns.empty()) {
                column = i < insert->columns.size() ? find_column_index(def, insert->columns[i])
                                                    : std::nullopt;
            }
            if (n >= 1 && n <= types.size() && !types[n - 1] && column &&
                *column < def.columns.size()) {
                types[n - 1] = def.columns[*column].value_type;
                // An array column's parameter is of its array type (integer[] ...).
                description.parameter_oids[n - 1] = column_type_oid(def.columns[*column]);
            }
        }
    }
}

// The types a client declared, where the engine has a type of that OID (an array's too).
void declare_parameters(std::span<const std::int32_t> declared, StatementDescription& description) {
    for (std::size_t i = 0; i < declared.size() && i < description.parameters.size(); ++i) {
        const auto type = declared_type_of_oid(declared[i]);
        if (!type) continue;
        description.parameters[i] = type->type;
        description.parameter_oids[i] = declared[i];
    }
}

// Fills the description's parameter types and OIDs: as declared, else as the text uses them.
void type_parameters(Engine& engine, std::string_view text, std::size_t count,
                     std::span<const std::int32_t> declared, StatementDescription& description) {
    std::vector<std::optional<ValueType>>& types = description.parameters;
    types.assign(count, std::nullopt);
    description.parameter_oids.assign(count, 0);
    declare_parameters(declared, description);
    const std::vector<DescribedRelation> outer = named_relations(engine, text);
    const std::string u = recognition_copy(text);
    // subquery start → its relations
    std::map<std::size_t, std::vector<DescribedRelation>> nested;
    for (const PlaceholderSpan& at : find_placeholders(text)) {
        if (at.number == 0 || at.number > count || types[at.number - 1]) continue;
        const std::size_t open = enclosing_subquery(u, at.begin);
        const std::vector<DescribedRelation>* relations = &outer;
        if (open != std::string_view::npos) {
            auto [it, added] = nested.try_emplace(open);
            if (added) it->second = subquery_relations(engine, text, u, open, outer);
            relations = &it->second;
        }
        const auto type = placeholder_type({engine, text, u, *relations}, at);
        if (!type) continue;
        types[at.number - 1] = type->type;
        description.parameter_oids[at.number - 1] = type->oid;
    }
    if (starts_with_words(u, "INSERT")) insert_parameter_types(engine, text, description);
}

std::optional<std::vector<ResultColumn>> returning_columns(Engine& engine, std::string_view text) {
    // The select-list finder, not the INSERT parser's masked-text one of the same name.
    std::vector<std::size_t> (*const find_keyword)(std::string_view, std::string_view) =
        &find_top_level_keyword;
    const auto at = find_keyword(text, "RETURNING");
    if (at.empty()) return std::vector<ResultColumn>{};
    const std::string table = extract_statement_table(text);
    const auto k = find_table_index(engine.store(), table);
    if (!k) return std::nullopt;
    const Relation rel = relation_of_table(engine.store(), *k, table);
    std::string_view list = trim(text.substr(at.back() + 9));
    while (list.ends_with(';')) list = trim_end(list.substr(0, list.size() - 1));
    return describe_select_list(engine, list, rel);
}

}  // namespace

StatementDescription describe_statement(Engine& engine, std::string_view text,
                                        std::size_t parameter_count,
                                        std::span<const std::int32_t> declared) {
    StatementDescription description;
    type_parameters(engine, text, parameter_count, declared, description);
    const std::string typed = with_null_parameters(text, description);
    const std::string u = recognition_copy(typed);
    if (starts_with_words(u, "SELECT") || starts_with_words(u, "WITH") ||
        starts_with_words(u, "VALUES") || u.starts_with("(")) {
        description.columns = describe_query_columns(engine, typed);
    } else if (starts_with_words(u, "INSERT") || starts_with_words(u, "UPDATE") ||
               starts_with_words(u, "DELETE")) {
        description.columns = returning_columns(engine, typed);
    }
    return description;
}

namespace {

// The type a NULL stands in for parameter i as: its declared array type, or its value type.
std::string null_type_name(const StatementDescription& description, std::size_t i) {
    const auto declared = declared_type_of_oid(description.parameter_oids[i]);
    if (declared && declared->type == ValueType::Array) return declared->name;
    return std::string(type_name(*description.parameters[i]));
}

}  // namespace

std::string with_null_parameters(std::string_view text, const StatementDescription& description) {
    const std::string u = recognition_copy(text);
    std::string out;
    std::size_t copied = 0;
    for (const PlaceholderSpan& at : find_placeholders(text)) {
        out.append(text.substr(copied, at.begin - copied));
        const std::string_view before = trim_end(std::string_view(u).substr(0, at.begin));
        const bool known = at.number >= 1 && at.number <= description.parameters.size() &&
                           description.parameters[at.number - 1];
        if (before.ends_with("LIMIT") || before.ends_with("OFFSET")) {
            out += "0";  // a row count cannot be NULL
        } else if (known) {
            // Parenthesised, so that a cast written after the placeholder applies to it whole.
            out += "(NULL::" + null_type_name(description, at.number - 1) + ")";
        } else {
            out += "NULL";
        }
        copied = at.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
