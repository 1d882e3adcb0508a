// Query descriptions: sources become relations without rows, and the select list is typed
// over them by the expression typing the executor's results follow.
#include "query/query_description.h"

#include <map>
#include <string>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/expression_typing.h"
#include "query/join_parse.h"
#include "query/query_handlers.h"
#include "query/relation.h"
#include "query/result_rows.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/with_parse.h"
#include "state/engine.h"

namespace kivdb {

namespace {

using Columns = std::optional<std::vector<ResultColumn>>;

// Views, CTEs and subqueries nest; deeper texts are not described.
constexpr int kMaxDepth = 16;

bool is_hidden_column(std::string_view name) { return name.starts_with("__"); }

// A relation without rows whose columns are `columns`, all from the source `alias`.
Relation relation_of_columns(const std::vector<ResultColumn>& columns, std::string_view alias) {
    Relation rel;
    rel.def.name = std::string(alias);
    for (const ResultColumn& c : columns) {
        ColumnDef def;
        def.name = c.name;
        def.value_type = c.value_type;
        rel.def.columns.push_back(std::move(def));
        rel.columns.push_back({std::string(alias), c.name});
    }
    return rel;
}

// `to` with the columns of `from` after its own, as a join lays them out.
void append_relation(Relation& to, Relation from) {
    for (std::size_t k = 0; k < from.columns.size(); ++k) {
        to.def.columns.push_back(std::move(from.def.columns[k]));
        to.columns.push_back(std::move(from.columns[k]));
    }
}

bool is_scalar_subquery(std::string_view e) {
    if (!is_enclosed_in_parens(e)) return false;
    const std::string u = recognition_copy(trim(e.substr(1, e.size() - 2)));
    return starts_with_words(u, "SELECT") || starts_with_words(u, "WITH");
}

std::string_view without_quotes(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

class Describer {
  public:
    explicit Describer(Engine& engine) : engine_(engine) {}

    Columns query(std::string_view text, int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        text = strip_trailing_semicolons(trim(text));
        if (auto inner = strip_outer_parens(text);
            inner && find_matching_paren(text) == text.size() - 1) {
            return query(*inner, depth + 1);
        }
        const std::string u = recognition_copy(text);
        if (starts_with_words(u, "WITH")) return with_query(text, depth);
        if (find_set_operation(text)) return set_operation(text, depth);
        if (starts_with_words(u, "SELECT")) return select(text, u, depth);
        return std::nullopt;
    }

    // The select list over `rel` (null: no FROM).
    Columns items(const std::vector<SelectItem>& items, const Relation* rel, int depth) {
        std::vector<ResultColumn> columns;
        for (const SelectItem& item : items) {
            const std::string_view e = item.expression;
            if (e == "*" || e.ends_with(".*")) {
                if (rel == nullptr) return std::nullopt;
                const std::string_view qualifier =
                    e == "*" ? std::string_view() : without_quotes(e.substr(0, e.size() - 2));
                if (!qualifier.empty() && !rel->has_source(qualifier)) return std::nullopt;
                for (std::size_t k = 0; k < rel->columns.size(); ++k) {
                    const RelationColumn& c = rel->columns[k];
                    if (is_hidden_column(c.name)) continue;
                    if (!qualifier.empty() && !iequals_ascii(c.source, qualifier)) continue;
                    columns.push_back(declared_column(c.name, rel->def.columns[k].value_type));
                }
                continue;
            }
            const auto column = rel == nullptr ? std::nullopt : plain_column(e, *rel);
            std::string name = item.alias;
            if (name.empty()) name = column ? rel->columns[*column].name : default_item_name(e);
            std::optional<ValueType> type;
            if (is_scalar_subquery(e)) {
                Columns inner = query(e, depth + 1);
                if (inner && inner->size() == 1) type = inner->front().value_type;
            } else {
                type = expression_type(e, rel);
            }
            columns.push_back(declared_column(std::move(name), type.value_or(ValueType::Text)));
        }
        return columns;
    }

    // The FROM relation of a SELECT, or of a WITH query's main SELECT with its CTEs known.
    std::optional<Relation> query_from(std::string_view text, int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        text = strip_trailing_semicolons(trim(text));
        const std::string u = recognition_copy(text);
        if (starts_with_words(u, "WITH")) {
            auto with = parse_with_statement(text);
            if (!with || !define_ctes(*with, depth)) return std::nullopt;
            return query_from(with->main, depth + 1);
        }
        if (!starts_with_words(u, "SELECT") || find_set_operation(text)) return std::nullopt;
        auto select = parse_select(text);
        if (!select || select->from.empty()) return std::nullopt;
        return from_list(select->from, depth);
    }

  private:
    // Describes each CTE in turn, so later ones and the main query read the earlier ones.
    bool define_ctes(const WithStatement& with, int depth) {
        for (const CteDefinition& cte : with.ctes) {
            // A recursive CTE's anchor, the branch before its first set operator, gives the
            // columns.
            const std::string_view body =
                with.recursive ? set_operation_branches(cte.body).front() : cte.body;
            Columns columns = query(body, depth + 1);
            if (!columns) return false;
            ctes_[to_lower_ascii(cte.name)] = std::move(*columns);
        }
        return true;
    }

    Columns with_query(std::string_view text, int depth) {
        auto with = parse_with_statement(text);
        if (!with) return std::nullopt;
        const auto saved = ctes_;
        Columns out = define_ctes(*with, depth) ? query(with->main, depth + 1) : std::nullopt;
        ctes_ = saved;
        return out;
    }

    Columns set_operation(std::string_view text, int depth) {
        Columns out;
        for (std::string_view branch : set_operation_branches(text)) {
            Columns columns = query(branch, depth + 1);
            if (!columns) return std::nullopt;
            if (!out) {
                out = std::move(columns);
                continue;
            }
            if (columns->size() != out->size()) return std::nullopt;
            for (std::size_t k = 0; k < out->size(); ++k) {
                const ValueType wider =
                    wider_column_type((*out)[k].value_type, (*columns)[k].value_type);
                (*out)[k] = declared_column((*out)[k].name, wider);
            }
        }
        return out;
    }

    // A FROM source as a relation without rows: a CTE, a subquery, a stored table, a view or
    // a materialized view.
    std::optional<Relation> source(const JoinSource& s, int depth) {
        if (s.call_arguments || s.lateral) return std::nullopt;
        std::optional<Relation> rel;
        if (!s.subquery.empty()) {
            if (Columns columns = query(s.subquery, depth + 1)) {
                rel = relation_of_columns(*columns, s.alias);
            }
        } else if (auto cte = ctes_.find(to_lower_ascii(s.table));
                   s.schema.empty() && cte != ctes_.end()) {
            rel = relation_of_columns(cte->second, s.alias);
        } else if (const auto k = find_table_index(engine_.store(), s.table)) {
            rel = relation_of_table(engine_.store(), *k, s.alias, false);
        } else if (const ViewDef* view = engine_.views.find(s.table)) {
            if (Columns columns = query(view->query, depth + 1)) {
                rel = relation_of_columns(*columns, s.alias);
            }
        } else if (auto mv = engine_.views.materialized.find(to_lower_ascii(s.table));
                   mv != engine_.views.materialized.end()) {
            if (const auto m = find_table_index(engine_.store(), mv->second.storage_table)) {
                rel = relation_of_table(engine_.store(), *m, s.alias, false);
            }
        }
        if (rel && !s.column_aliases.empty()) {
            if (s.column_aliases.size() > rel->columns.size()) return std::nullopt;
            for (std::size_t k = 0; k < s.column_aliases.size(); ++k) {
                rel->columns[k].name = s.column_aliases[k];
                rel->def.columns[k].name = s.column_aliases[k];
            }
        }
        return rel;
    }

    // The FROM list as one relation, its sources' columns in order.
    std::optional<Relation> from_list(std::string_view text, int depth) {
        auto from = parse_from_list(text);
        if (!from) return std::nullopt;
        std::optional<Relation> rel = source(from->first, depth);
        if (!rel) return std::nullopt;
        for (const JoinItem& join : from->joins) {
            // A USING join shows its key columns once, which a star would have to follow.
            if (!join.using_columns.empty()) return std::nullopt;
            std::optional<Relation> next = source(join.source, depth);
            if (!next) return std::nullopt;
            append_relation(*rel, std::move(*next));
        }
        return rel;
    }

    Columns select(std::string_view text, const std::string& u, int depth) {
        if (!find_top_level_keyword(u, "CONNECT BY").empty() ||
            !find_top_level_keyword(u, "PIVOT").empty() ||
            !find_top_level_keyword(u, "UNPIVOT").empty()) {
            return std::nullopt;
        }
        auto select = parse_select(text);
        if (!select) return std::nullopt;
        if (select->from.empty()) return items(select->items, nullptr, depth);
        std::optional<Relation> rel = from_list(select->from, depth);
        if (!rel) return std::nullopt;
        return items(select->items, &*rel, depth);
    }

    Engine& engine_;
    std::map<std::string, std::vector<ResultColumn>> ctes_;  // lower-cased name → columns
};

}  // namespace

std::optional<std::vector<ResultColumn>> describe_query_columns(Engine& engine,
                                                                std::string_view text) {
    return Describer(engine).query(text, 0);
}

std::optional<Relation> describe_from_relation(Engine& engine, std::string_view text) {
    return Describer(engine).query_from(text, 0);
}

std::optional<std::vector<ResultColumn>> describe_select_list(Engine& engine, std::string_view list,
                                                              const Relation& rel) {
    return Describer(engine).items(parse_select_list(list), &rel, 0);
}

}  // namespace kivdb
