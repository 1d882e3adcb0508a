// Statement descriptions: parameter types from casts, compared columns and INSERT targets;
// result columns from the query's description or the RETURNING list over the table.
#include "statement/statement_description.h"

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "query/expression_typing.h"
#include "query/join_parse.h"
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

// The relations a statement reads, without rows: its FROM list (tables, views, CTEs and
// subqueries), or the target of INSERT, UPDATE and DELETE.
std::vector<Relation> named_relations(Engine& engine, std::string_view text) {
    std::vector<Relation> out;
    const TableStore& store = engine.store();
    auto add = [&](std::string_view table, std::string_view alias) {
        if (const auto k = find_table_index(store, table)) {
            out.push_back(relation_of_table(store, *k, alias.empty() ? table : alias, false));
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

std::optional<ValueType> column_in(const std::vector<Relation>& relations, std::string_view text) {
    for (const Relation& rel : relations) {
        if (plain_column(trim(text), rel)) return expression_type(text, &rel);
    }
    return std::nullopt;
}

// The operand just before offset `end` / just after `begin`: a name reference, possibly
// qualified and quoted.
std::string_view operand_before(std::string_view text, std::size_t end) {
    end -= whitespace_length_before(text, end);
    std::size_t begin = end;
    while (begin > 0 &&
           (is_word_byte(text[begin - 1]) || text[begin - 1] == '.' || text[begin - 1] == '"')) {
        --begin;
    }
    return text.substr(begin, end - begin);
}

std::string_view operand_after(std::string_view text, std::size_t begin) {
    begin += whitespace_length_at(text, begin);
    std::size_t end = begin;
    while (end < text.size() && (is_word_byte(text[end]) || text[end] == '.' || text[end] == '"')) {
        ++end;
    }
    return text.substr(begin, end - begin);
}

// A comparison operator ending just before `end` (blanks skipped): its start.
std::optional<std::size_t> comparison_before(std::string_view text, std::size_t end) {
    end -= whitespace_length_before(text, end);
    for (std::string_view op : kComparisons) {
        if (end >= op.size() && text.substr(end - op.size(), op.size()) == op) {
            return end - op.size();
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> comparison_after(std::string_view text, std::size_t begin) {
    begin += whitespace_length_at(text, begin);
    for (std::string_view op : kComparisons) {
        if (text.substr(begin, op.size()) == op) return begin + op.size();
    }
    return std::nullopt;
}

// The type one placeholder is used as, from the text around it.
std::optional<ValueType> placeholder_type(std::string_view text, const std::string& u,
                                          const PlaceholderSpan& at,
                                          const std::vector<Relation>& relations) {
    const std::string_view after = std::string_view(u).substr(at.end);
    if (after.starts_with("::")) {
        const std::size_t stop = after.find_first_of(" ,)=<>+-*/;|", 2);
        return parse_type_name(after.substr(2, stop == std::string_view::npos ? stop : stop - 2));
    }
    const std::string_view before = trim_end(std::string_view(u).substr(0, at.begin));
    if (before.ends_with("CAST(") || before.ends_with("CAST (")) {
        const auto as = match_leading_words(after, {"AS"});
        if (as) {
            const std::size_t close = after.find(')', *as);
            return parse_type_name(trim(after.substr(*as, close - *as)));
        }
    }
    if (before.ends_with("LIMIT") || before.ends_with("OFFSET")) return ValueType::BigInt;
    if (const auto op = comparison_before(u, at.begin)) {
        if (auto type = column_in(relations, operand_before(text, *op))) return type;
    }
    if (const auto op = comparison_after(u, at.end)) {
        if (auto type = column_in(relations, operand_after(text, *op))) return type;
    }
    return std::nullopt;
}

// INSERT … VALUES: each placeholder that is a whole item takes its target column's type.
void insert_parameter_types(Engine& engine, std::string_view text,
                            std::vector<std::optional<ValueType>>& types) {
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
            }
        }
    }
}

std::vector<std::optional<ValueType>> parameter_types(Engine& engine, std::string_view text,
                                                      std::size_t count) {
    std::vector<std::optional<ValueType>> types(count);
    const std::vector<Relation> relations = named_relations(engine, text);
    const std::string u = recognition_copy(text);
    for (const PlaceholderSpan& at : find_placeholders(text)) {
        if (at.number == 0 || at.number > count || types[at.number - 1]) continue;
        types[at.number - 1] = placeholder_type(text, u, at, relations);
    }
    if (starts_with_words(u, "INSERT")) insert_parameter_types(engine, text, types);
    return types;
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
    const Relation rel = relation_of_table(engine.store(), *k, table, false);
    std::string_view list = trim(text.substr(at.back() + 9));
    while (list.ends_with(';')) list = trim_end(list.substr(0, list.size() - 1));
    return describe_select_list(engine, list, rel);
}

}  // namespace

StatementDescription describe_statement(Engine& engine, std::string_view text,
                                        std::size_t parameter_count) {
    StatementDescription description;
    description.parameters = parameter_types(engine, text, parameter_count);
    const std::string typed = with_null_parameters(text, description);
    const std::string u = recognition_copy(typed);
    if (starts_with_words(u, "SELECT") || starts_with_words(u, "WITH") || u.starts_with("(")) {
        description.columns = describe_query_columns(engine, typed);
    } else if (starts_with_words(u, "INSERT") || starts_with_words(u, "UPDATE") ||
               starts_with_words(u, "DELETE")) {
        description.columns = returning_columns(engine, typed);
    }
    return description;
}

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
            out += "NULL::" + std::string(type_name(*description.parameters[at.number - 1]));
        } else {
            out += "NULL";
        }
        copied = at.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
