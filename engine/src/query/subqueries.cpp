// Subqueries: run once when uncorrelated, bound per outer row when correlated.
#include "query/subqueries.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_views/catalog_relations.h"
#include "core/keywords.h"
#include "core/null_cell.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/array_text.h"
#include "expr/value_text.h"
#include "query/constant_logic.h"
#include "query/exists_probe.h"
#include "query/held_bytes.h"
#include "query/join_parse.h"
#include "query/select_parse.h"
#include "query/volatile_calls.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

struct SubquerySpan {
    std::size_t open = 0;   // the "("
    std::size_t close = 0;  // its ")"
};

// Top-most parenthesised SELECTs, in text order (nested ones are inside their parent).
std::vector<SubquerySpan> find_subqueries(std::string_view text) {
    const std::string upper = recognition_copy(text);
    std::vector<SubquerySpan> spans;
    std::size_t i = 0;
    while (i < upper.size()) {
        if (upper[i] != '(') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < upper.size() && whitespace_length_at(upper, j) > 0) ++j;
        const bool select = upper.compare(j, 6, "SELECT") == 0 &&
                            (j + 6 >= upper.size() || !is_word_byte(upper[j + 6]));
        const bool with = upper.compare(j, 4, "WITH") == 0 &&
                          (j + 4 >= upper.size() || !is_word_byte(upper[j + 4]));
        if (!select && !with) {
            ++i;
            continue;
        }
        const auto close = find_matching_paren_from(text, i);
        if (!close) break;
        spans.push_back({i, *close});
        i = *close + 1;
    }
    return spans;
}

// The sources of a subquery's own FROM list: the names they go by (an alias hides its
// table's name), and whether an unqualified name may be one of their columns.
class InnerSources {
  public:
    InnerSources(Engine& engine, std::string_view inner) : engine_(engine) {
        auto stmt = parse_select(inner);
        if (!stmt || stmt->from.empty()) return;
        auto from = parse_from_list(stmt->from);
        if (!from) {
            columns_known_ = false;
            return;
        }
        add(from->first);
        for (const auto& item : from->joins) add(item.source);
    }

    bool defines(std::string_view qualifier) const {
        for (const auto& name : names_) {
            if (iequals_ascii(name, qualifier)) return true;
        }
        return false;
    }

    // True unless every source's columns are known and none is called `name`.
    bool may_have_column(std::string_view name) const {
        return !columns_known_ || has_known_column(name);
    }

    // Whether the sources' columns are known and one is called `name`.
    bool has_column(std::string_view name) const {
        return columns_known_ && has_known_column(name);
    }

  private:
    bool has_known_column(std::string_view name) const {
        for (const auto& column : columns_) {
            if (iequals_ascii(column, name)) return true;
        }
        return false;
    }

    void add(const JoinSource& source) {
        names_.push_back(source.alias);
        if (!source.column_aliases.empty()) {
            columns_.insert(columns_.end(), source.column_aliases.begin(),
                            source.column_aliases.end());
            return;
        }
        if (!source.subquery.empty() || source.call_arguments) {
            columns_known_ = false;
        } else if (const auto table = find_table_named(engine_.store(), source.table)) {
            for (const auto& column : engine_.store().tables[*table].columns) {
                columns_.push_back(column.name);
            }
        } else if (auto columns = catalog_relation_columns(engine_, source.schema, source.table)) {
            for (const auto& column : *columns) columns_.push_back(column.name);
        } else {
            columns_known_ = false;
        }
    }

    Engine& engine_;
    std::vector<std::string> names_;
    std::vector<std::string> columns_;
    bool columns_known_ = true;
};

// Whether the word AS stands right before `start`.
bool follows_as(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                       text[end - 1] == '\r')) {
        --end;
    }
    if (end < 2 || end == start || !iequals_ascii(text.substr(end - 2, 2), "AS")) return false;
    return end == 2 || !is_word_byte(text[end - 3]);
}

// Whether a name is an outer relation's column and no source in scope (the subquery's own,
// and those of every sub-select around the name inside it) claims it.
bool names_outer_column(std::string_view token, const Relation& outer,
                        const std::vector<const InnerSources*>& scopes) {
    const std::size_t dot = token.rfind('.');
    if (dot == std::string_view::npos) {
        return outer.resolve({}, token) &&
               std::none_of(scopes.begin(), scopes.end(),
                            [&](const InnerSources* own) { return own->may_have_column(token); });
    }
    const std::string_view qualifier = token.substr(0, dot);
    return outer.has_source(qualifier) &&
           std::none_of(scopes.begin(), scopes.end(),
                        [&](const InnerSources* own) { return own->defines(qualifier); });
}

// The outer references of `text` (a query; `base` its place in the text visited), a sub-select
// nested in it read with its own sources in scope too, so that its own columns stay its own.
template <typename Visit>
void visit_outer_references(Engine& engine, std::string_view text, std::size_t base,
                            const Relation& outer, std::vector<const InnerSources*>& scopes,
                            Visit& visit) {
    const InnerSources own(engine, text);
    scopes.push_back(&own);
    std::size_t from = 0;
    const auto scan = [&](std::size_t to) {
        for_each_identifier(text.substr(from, to - from), [&](std::size_t start, std::size_t length,
                                                              std::string_view token) {
            // A name after AS is an alias or a type, never a column: "SELECT 1 AS c0" keeps
            // its name beside an outer column c0.
            if (token.find('.') == std::string_view::npos && follows_as(text, from + start)) {
                return;
            }
            if (names_outer_column(token, outer, scopes)) visit(base + from + start, length, token);
        });
    };
    for (const SubquerySpan& nested : find_subqueries(text)) {
        scan(nested.open + 1);
        const std::size_t body = nested.open + 1;
        visit_outer_references(engine, text.substr(body, nested.close - body), base + body, outer,
                               scopes, visit);
        from = nested.close;
    }
    scan(text.size());
    scopes.pop_back();
}

// Calls `visit(start, length, token)` for each reference in `inner` to a column of `outer`:
// a qualified one whose qualifier is an outer source no subquery around it defines itself,
// or an unqualified one that none of their own sources has.
template <typename Visit>
void for_each_outer_reference(Engine& engine, std::string_view inner, const Relation& outer,
                              Visit&& visit) {
    std::vector<const InnerSources*> scopes;
    visit_outer_references(engine, inner, 0, outer, scopes, visit);
}

std::string cell_literal(const std::string& cell, ValueType type) {
    if (is_null_cell(cell)) return "NULL";
    if (is_numeric_type(type)) return cell;
    switch (type) {
        case ValueType::Boolean:
            return cell == "t" || cell == "true" ? "TRUE" : "FALSE";
        default: {
            std::string out = "'";
            for (const char c : cell) {
                out += c;
                if (c == '\'') out += '\'';
            }
            return out + "'";
        }
    }
}

// A scalar sub-select's value as a literal of its column's type, so that what reads it sees the
// type and not only the value: no row of a real is a real NULL, a count's 0 a bigint.
std::string scalar_literal(const std::string& cell, ValueType type) {
    const bool stated = type != ValueType::Text && type != ValueType::Array;
    if (!stated) return cell_literal(cell, type);
    const ValueType named = type == ValueType::Serial ? ValueType::Integer : type;
    return "CAST(" + cell_literal(cell, type) + " AS " + std::string(type_name(named)) + ")";
}

// Start of the operand before " [NOT] IN" that ends at `end` (exclusive, trailing blanks
// already skipped by the caller): an identifier, a literal or a parenthesised group.
std::size_t operand_start(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    if (text[end - 1] == ')') {
        int depth = 0;
        for (std::size_t i = end; i-- > 0;) {
            if (text[i] == ')') ++depth;
            if (text[i] == '(' && --depth == 0) {
                std::size_t s = i;
                while (s > 0 && (is_word_byte(text[s - 1]) || text[s - 1] == '.')) --s;
                return s;
            }
        }
        return 0;
    }
    if (text[end - 1] == '\'') {
        const std::size_t open = text.rfind('\'', end - 2);
        return open == std::string_view::npos ? 0 : open;
    }
    std::size_t s = end;
    while (s > 0 && (is_word_byte(text[s - 1]) || text[s - 1] == '.' || text[s - 1] == '"')) --s;
    return s;
}

struct Context {
    enum Kind { Scalar, Exists, NotExists, In, NotIn, Array, Any, All } kind = Scalar;
    std::size_t replace_from = 0;  // where the replaced text starts
    std::size_t operand_end = 0;   // In / NotIn / Any / All: end of the left operand
    std::string op;                // Any / All: the comparison operator
};

// `operand op ANY|SOME|ALL (subquery)`: `before` ends where the quantifier's word was cut.
Context quantified(std::string_view text, std::string_view before, Context::Kind kind) {
    std::size_t end = before.size();
    while (end > 0 && std::string_view("=<>!").find(before[end - 1]) != std::string_view::npos) {
        --end;
    }
    if (end == before.size()) return {Context::Scalar, before.size(), 0, {}};
    std::string op(before.substr(end));
    while (end > 0 && whitespace_length_at(before, end - 1) > 0) --end;
    return {kind, operand_start(text, end), end, std::move(op)};
}

// The comparison with each value, joined so that SQL's three-valued logic gives the answer
// PostgreSQL gives: ANY is true if one comparison is, ALL false if one is, else NULL when a
// comparison was NULL. An empty set makes ANY false and ALL true.
std::string quantified_comparison(std::string_view operand, const Context& ctx,
                                  const QueryResult& r) {
    if (r.rows.empty()) return ctx.kind == Context::Any ? " FALSE" : " TRUE";
    std::string out = " (";
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
        if (k > 0) out += ctx.kind == Context::Any ? " OR " : " AND ";
        out += "(";
        out.append(operand);
        out += " " + ctx.op + " " + cell_literal(r.rows[k][0], r.columns[0].value_type) + ")";
    }
    return out + ")";
}

Context context_before(std::string_view text, std::size_t open) {
    const std::string upper = to_upper_ascii(text.substr(0, open));
    std::string_view before = trim_end(upper);
    auto ends_with_word = [&](std::string_view word) {
        return before.ends_with(word) && (before.size() == word.size() ||
                                          !is_word_byte(before[before.size() - word.size() - 1]));
    };
    auto cut = [&](std::string_view word) {
        before = trim_end(before.substr(0, before.size() - word.size()));
    };
    if (ends_with_word("EXISTS")) {
        cut("EXISTS");
        if (ends_with_word("NOT")) {
            cut("NOT");
            return {Context::NotExists, before.size(), 0, {}};
        }
        return {Context::Exists, before.size(), 0, {}};
    }
    if (ends_with_word("ARRAY")) {
        cut("ARRAY");
        return {Context::Array, before.size(), 0, {}};
    }
    constexpr std::pair<std::string_view, Context::Kind> kQuantifiers[] = {
        {"ANY", Context::Any}, {"SOME", Context::Any}, {"ALL", Context::All}};
    for (const auto& [word, kind] : kQuantifiers) {
        if (!ends_with_word(word)) continue;
        cut(word);
        return quantified(text, before, kind);
    }
    if (ends_with_word("IN")) {
        cut("IN");
        Context::Kind kind = Context::In;
        if (ends_with_word("NOT")) {
            cut("NOT");
            kind = Context::NotIn;
        }
        return {kind, operand_start(text, before.size()), before.size(), {}};
    }
    return {Context::Scalar, open, 0, {}};
}

Result<std::string> replacement(Engine& engine, std::string_view text, const Context& ctx,
                                const SubquerySpan& span) {
    const std::string_view inner = text.substr(span.open + 1, span.close - span.open - 1);
    const bool exists = ctx.kind == Context::Exists || ctx.kind == Context::NotExists;
    const auto probe = exists ? exists_probe(engine, inner, nullptr) : std::nullopt;
    const QueryResult r = run_nested_statement(engine, probe ? std::string_view(*probe) : inner);
    if (!r.ok) return Error{r.message};
    // The subquery's rows stay in memory while they are turned into the outer text.
    BudgetCharge held(engine.statement().budget);
    if (auto within = held.add(rows_bytes(r.rows)); !within) return Error{within.error()};
    switch (ctx.kind) {
        case Context::Exists:
            return std::string(r.rows.empty() ? " FALSE" : " TRUE");
        case Context::NotExists:
            return std::string(r.rows.empty() ? " TRUE" : " FALSE");
        case Context::In:
        case Context::NotIn: {
            if (r.rows.empty()) return std::string(ctx.kind == Context::In ? "FALSE" : "TRUE");
            if (r.columns.size() != 1) return Error{"subquery has too many columns"};
            std::string out(text.substr(ctx.replace_from, ctx.operand_end - ctx.replace_from));
            out += ctx.kind == Context::In ? " IN (" : " NOT IN (";
            for (std::size_t k = 0; k < r.rows.size(); ++k) {
                if (k > 0) out += ", ";
                out += cell_literal(r.rows[k][0], r.columns[0].value_type);
            }
            return out + ")";
        }
        case Context::Any:
        case Context::All:
            if (r.columns.size() != 1) return Error{"subquery has too many columns"};
            return quantified_comparison(
                text.substr(ctx.replace_from, ctx.operand_end - ctx.replace_from), ctx, r);
        case Context::Array: {
            // ARRAY(subquery): the first column's values as one array literal.
            if (r.columns.size() != 1) return Error{"subquery must return only one column"};
            std::vector<std::string> elements;
            for (const auto& row : r.rows) {
                elements.push_back(is_null_cell(row[0]) ? null_text() : row[0]);
            }
            // A column of arrays gives the rows of an array one dimension deeper.
            const std::string array = r.columns[0].value_type == ValueType::Array
                                          ? fn::array_of_arrays(elements)
                                          : fn::array_text(elements);
            return " " + cell_literal(array, ValueType::Text);
        }
        case Context::Scalar:
            break;
    }
    if (r.columns.size() != 1) return Error{"subquery must return only one column"};
    if (r.rows.size() > 1)
        return Error{"more than one row returned by a subquery used as an expression"};
    const std::string cell = r.rows.empty() ? std::string(kNullCell) : r.rows[0][0];
    return scalar_literal(cell, r.columns[0].value_type);
}

// The key of `replaced` among the statement's subquery answers: the text and the CTE scope it
// reads names in; nothing when the cache is closed or the text calls something that may answer
// otherwise when run again.
std::optional<std::string> statement_answer_key(Engine& engine, std::string_view replaced) {
    const StatementContext& statement = engine.statement();
    if (!statement.subquery_answers.active() || calls_volatile(engine, replaced)) {
        return std::nullopt;
    }
    std::string key(replaced);
    if (const std::uint64_t scope = statement.relations.scope_serial(); scope != 0) {
        key += '\0';
        key += std::to_string(scope);
    }
    return key;
}

// replacement, answered once per statement for the same text in the same scope.
Result<std::string> statement_wide_replacement(Engine& engine, std::string_view text,
                                               const Context& ctx, const SubquerySpan& span,
                                               std::string_view replaced) {
    const std::optional<std::string> key = statement_answer_key(engine, replaced);
    if (!key) return replacement(engine, text, ctx, span);
    if (const std::string* known = engine.statement().subquery_answers.find(*key)) return *known;
    auto value = replacement(engine, text, ctx, span);
    if (value) engine.statement().subquery_answers.keep(*key, *value);
    return value;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> subquery_ranges(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& span : find_subqueries(text)) ranges.emplace_back(span.open, span.close);
    return ranges;
}

bool has_subquery(std::string_view text) { return !find_subqueries(text).empty(); }

bool has_correlated_subquery(Engine& engine, std::string_view text, const Relation& outer) {
    for (const auto& span : find_subqueries(text)) {
        const std::string_view inner = text.substr(span.open + 1, span.close - span.open - 1);
        bool found = false;
        for_each_outer_reference(engine, inner, outer, [&](auto...) { found = true; });
        if (found) return true;
    }
    return false;
}

bool columns_resolve(Engine& engine, std::string_view subquery,
                     const std::vector<std::string_view>& names, const Relation* outer) {
    if (names.empty()) return true;
    const InnerSources own(engine, subquery);
    const auto resolves = [&](std::string_view name) {
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) {
            return own.has_column(name) || (outer != nullptr && outer->resolve({}, name));
        }
        const std::string_view qualifier = name.substr(0, dot);
        const std::string_view column = name.substr(dot + 1);
        if (own.defines(qualifier)) return column.empty() || own.has_column(column);
        if (outer == nullptr) return false;
        return column.empty() ? outer->has_source(qualifier)
                              : outer->resolve(qualifier, column).has_value();
    };
    return std::all_of(names.begin(), names.end(), resolves);
}

Result<std::string> inline_subqueries(Engine& engine, std::string_view text,
                                      SubqueryAnswers* answers) {
    const auto spans = find_subqueries(text);
    if (spans.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (const auto& span : spans) {
        const Context ctx = context_before(text, span.open);
        if (ctx.replace_from < copied) return Error{"unsupported subquery placement"};
        const std::string_view replaced =
            text.substr(ctx.replace_from, span.close + 1 - ctx.replace_from);
        const auto known =
            answers ? answers->find(std::string(replaced)) : SubqueryAnswers::iterator{};
        auto value = answers && known != answers->end()
                         ? Result<std::string>(known->second)
                         : statement_wide_replacement(engine, text, ctx, span, replaced);
        if (!value) return Error{value.error()};
        if (answers) answers->emplace(replaced, *value);
        out.append(text.substr(copied, ctx.replace_from - copied));
        if (ctx.kind == Context::In || ctx.kind == Context::NotIn) out += ' ';
        out += *value;
        copied = span.close + 1;
    }
    out.append(text.substr(copied));
    return out;
}

namespace {

// Stands in for a subquery while the row's values decide the lists around it; a fold keeps it
// exactly when the subquery's value can still matter.
std::string skip_check_mark(std::size_t k) {
    return "(SELECT kiv_skip_check_" + std::to_string(k) + "_)";
}

// A subquery that runs nothing and gives no row: FALSE for EXISTS, NULL for a value.
constexpr std::string_view kNoRows = "(SELECT NULL WHERE FALSE)";

// The cast that keeps a column's type on its bound value: an array column's always, so that
// what reads the value (unnest) knows its elements' type; a bigint or numeric column's when
// asked, as a bare 2 or 2.0 would read as an integer or a numeral of its own. Empty otherwise.
std::string type_cast_of(const Relation& outer, std::size_t column, bool keep_number_types) {
    if (column >= outer.def.columns.size()) return {};
    const ColumnDef& def = outer.def.columns[column];
    if (def.value_type == ValueType::Array) {
        const ValueType element =
            def.array_element == ValueType::Serial ? ValueType::Integer : def.array_element;
        return "::" + std::string(type_name(element)) + "[]";
    }
    const bool number = def.value_type == ValueType::BigInt || def.value_type == ValueType::Numeric;
    return keep_number_types && number ? "::" + std::string(type_name(def.value_type)) : "";
}

std::optional<std::size_t> resolved(const Relation& outer, std::string_view token) {
    const std::size_t dot = token.rfind('.');
    return dot == std::string_view::npos
               ? outer.resolve({}, token)
               : outer.resolve(token.substr(0, dot), token.substr(dot + 1));
}

}  // namespace

OuterBinding::OuterBinding(Engine& engine, std::string_view text, const Relation& outer,
                           bool keep_number_types)
    : text_(text) {
    std::size_t outside_from = 0;
    const auto add_outside = [&](std::size_t end) {
        const std::string_view segment = text.substr(outside_from, end - outside_from);
        for_each_identifier(
            segment, [&](std::size_t start, std::size_t length, std::string_view token) {
                if (const auto k = resolved(outer, token)) {
                    outside_.push_back({outside_from + start, length, *k, false,
                                        type_cast_of(outer, *k, keep_number_types)});
                }
            });
    };
    for (const auto& found : find_subqueries(text)) {
        add_outside(found.open);
        outside_from = found.close + 1;
        Span span{found.open, found.close, {}};
        const std::size_t base = found.open + 1;
        const std::string_view inner = text.substr(base, found.close - base);
        for_each_outer_reference(
            engine, inner, outer,
            [&](std::size_t start, std::size_t length, std::string_view token) {
                const auto k = resolved(outer, token);
                if (!k) return;
                // A subscripted column (c.confkey[1]) stays subscriptable as its value.
                const std::size_t after = text.find_first_not_of(' ', base + start + length);
                const bool subscripted = after != std::string_view::npos && text[after] == '[';
                span.references.push_back({base + start, length, *k, subscripted,
                                           type_cast_of(outer, *k, keep_number_types)});
            });
        spans_.push_back(std::move(span));
    }
    add_outside(text.size());
}

void OuterBinding::append_bound(std::string& out, std::size_t from, std::size_t to,
                                const std::vector<Reference>& references, RowRef row) const {
    std::size_t copied = from;
    for (const Reference& ref : references) {
        if (ref.start < from || ref.start >= to) continue;
        out.append(text_, copied, ref.start - copied);
        const Value& value = row.value(ref.column);
        const std::string literal =
            value_literal(value) + (value.is_null ? std::string() : ref.type_cast);
        out += ref.subscripted ? "(" + literal + ")" : literal;
        copied = ref.start + ref.length;
    }
    out.append(text_, copied, to - copied);
}

std::string OuterBinding::bind(RowRef row) const { return bind_skipping(row, {}); }

std::vector<std::pair<std::size_t, std::size_t>> OuterBinding::reference_places() const {
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (const Reference& ref : outside_) places.emplace_back(ref.start, ref.length);
    for (const Span& span : spans_) {
        for (const Reference& ref : span.references) places.emplace_back(ref.start, ref.length);
    }
    return places;
}

std::string OuterBinding::bind_deciding(RowRef row) const {
    if (spans_.empty()) return text_;
    std::string marked;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        append_bound(marked, copied, spans_[k].open, outside_, row);
        marked += skip_check_mark(k);
        copied = spans_[k].close + 1;
    }
    append_bound(marked, copied, text_.size(), outside_, row);
    const std::string decided = to_upper_ascii(fold_constant_logic(marked));
    std::vector<bool> skipped(spans_.size());
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        skipped[k] = decided.find(to_upper_ascii(skip_check_mark(k))) == std::string::npos;
    }
    return bind_skipping(row, skipped);
}

std::string OuterBinding::bind_skipping(RowRef row, const std::vector<bool>& skipped) const {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        const Span& span = spans_[k];
        out.append(text_, copied, span.open - copied);
        if (k < skipped.size() && skipped[k]) {
            out += kNoRows;
        } else {
            append_bound(out, span.open, span.close + 1, span.references, row);
        }
        copied = span.close + 1;
    }
    out.append(text_, copied);
    return out;
}

std::string bind_outer_row(Engine& engine, std::string_view text, const Relation& outer,
                           RowRef row) {
    return OuterBinding(engine, text, outer).bind(row);
}

std::string value_literal(const Value& value) {
    if (value.is_null) return "NULL";
    return cell_literal(value_to_text(value), value.value_type);
}

}  // namespace kivdb
