// Query descriptions: sources become relations without rows, and the select list is typed
// over them by the expression typing the executor's results follow.
#include "query/query_description.h"

#include <algorithm>
#include <map>
#include <string>

#include "catalog_views/catalog_relations.h"
#include "catalog_views/dictionary_views.h"
#include "core/array_types.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/connect_by.h"
#include "query/engine_relations.h"
#include "query/expression_typing.h"
#include "query/join_parse.h"
#include "query/pivot.h"
#include "query/query_handlers.h"
#include "query/relation.h"
#include "query/result_rows.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/series_type.h"
#include "query/statement_sources.h"
#include "query/using_join.h"
#include "query/values_parse.h"
#include "query/with_parse.h"
#include "state/engine.h"

namespace kivdb {

namespace {

using Columns = std::optional<std::vector<ResultColumn>>;

// Views, CTEs and subqueries nest; deeper texts are not described.
constexpr int kMaxDepth = 16;

bool is_hidden_column(std::string_view name) { return name.starts_with("__"); }

// A relation without rows and the OIDs its columns are sent as: what each step describes.
using Shape = DescribedRelation;

// The columns `columns`, all from the source `alias`.
Shape shape_of_columns(const std::vector<ResultColumn>& columns, std::string_view alias) {
    Shape shape;
    shape.rel.def.name = std::string(alias);
    for (const ResultColumn& c : columns) {
        ColumnDef def;
        def.name = c.name;
        def.value_type = c.value_type;
        shape.rel.def.columns.push_back(std::move(def));
        shape.rel.columns.push_back({std::string(alias), c.name});
        shape.oids.push_back(c.oid == type_oid(c.value_type) ? 0 : c.oid);
    }
    return shape;
}

// A relation as it is, every column sent as its value type.
Shape plain_shape(Relation rel) {
    const std::size_t width = rel.columns.size();
    return Shape{std::move(rel), std::vector<std::int32_t>(width, 0)};
}

// `to` with the columns of `from` after its own, as a join lays them out.
void append_shape(Shape& to, Shape from) {
    for (std::size_t k = 0; k < from.rel.columns.size(); ++k) {
        to.rel.def.columns.push_back(std::move(from.rel.def.columns[k]));
        to.rel.columns.push_back(std::move(from.rel.columns[k]));
        to.oids.push_back(from.oids[k]);
    }
}

// `right` joined to `to` by a USING or NATURAL join: each key column once, first.
bool merge_join_shape(Shape& to, Shape right, const JoinItem& join) {
    auto keys = using_key_pairs(using_join_names(join, to.rel, right.rel), to.rel, right.rel);
    if (!keys) return false;
    const std::size_t left_width = to.rel.columns.size();
    append_shape(to, std::move(right));
    std::vector<std::int32_t> oids;
    for (const JoinKeyPair& key : *keys) {
        // A widened key is announced as its type; the origin's own announcement no longer holds.
        const bool widened = widened_key_column(to.rel.def, key, left_width, join.kind).has_value();
        oids.push_back(widened ? 0 : to.oids[merged_column_origin(key, left_width, join.kind)]);
    }
    lay_out_merged_columns(to.rel, *keys, left_width, join.kind);
    to.oids.insert(to.oids.begin(), oids.begin(), oids.end());
    return true;
}

// Column `k` of the shape as a result column named `name`.
ResultColumn shape_column(const Shape& shape, std::size_t k, std::string name) {
    const ValueType type = shape.rel.def.columns[k].value_type;
    if (shape.oids[k] == 0) {
        // A stored array column is sent as its array type.
        ResultColumn column = declared_column(std::move(name), type);
        column.oid = column_type_oid(shape.rel.def.columns[k]);
        return column;
    }
    return ResultColumn{std::move(name), shape.oids[k], type};
}

// shape_column, naming the stored column it reads as its source.
ResultColumn sourced_shape_column(const Engine& engine, const Shape& shape, std::size_t k,
                                  std::string name) {
    ResultColumn column = shape_column(shape, k, std::move(name));
    const RelationColumn& c = shape.rel.columns[k];
    if (c.table) name_source(engine, column, *c.table, c.position);
    return column;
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

bool is_catalog_schema(std::string_view schema) {
    return iequals_ascii(schema, "pg_catalog") || iequals_ascii(schema, "information_schema");
}

// A set-returning call that is a whole select item, generate_series(...) or unnest(array): the
// column its rows are read as (the series' type, the array's element type); nothing for any
// other expression.
std::optional<ResultColumn> set_call_column(std::string_view e, const Relation* rel,
                                            const std::string& name) {
    const std::size_t open = e.find('(');
    if (open == std::string_view::npos || !e.ends_with(')') ||
        find_matching_paren_from(e, open) != e.size() - 1) {
        return std::nullopt;
    }
    std::string_view function = trim(e.substr(0, open));
    if (istarts_with_ascii(function, "pg_catalog.")) function.remove_prefix(11);
    const std::string_view inside = e.substr(open + 1, e.size() - open - 2);
    if (iequals_ascii(function, "generate_series")) {
        const std::optional<ValueType> type = series_type(inside);
        if (!type) return std::nullopt;
        return declared_column(name, *type);
    }
    if (!iequals_ascii(function, "unnest") || split_top_level_commas(inside).size() != 1) {
        return std::nullopt;
    }
    const std::int32_t array = expression_wire_oid(trim(inside), rel);
    const std::int32_t element = array_element_oid(array);
    if (element == 0) return std::nullopt;
    ResultColumn column = declared_column(name, array_element_value_type(array));
    column.oid = element;
    return column;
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
        if (starts_with_words(u, "VALUES")) return values(text);
        return std::nullopt;
    }

    // The select list over `shape` (null: no FROM).
    Columns items(const std::vector<SelectItem>& items, const Shape* shape, int depth) {
        const Relation* rel = shape == nullptr ? nullptr : &shape->rel;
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
                    if (qualifier.empty() ? c.merged_away : !iequals_ascii(c.source, qualifier)) {
                        continue;
                    }
                    columns.push_back(sourced_shape_column(engine_, *shape, k, c.name));
                }
                continue;
            }
            const auto column = rel == nullptr ? std::nullopt : plain_column(e, *rel);
            std::string name = item.alias;
            if (name.empty()) name = column ? rel->columns[*column].name : default_item_name(e);
            if (column) {
                columns.push_back(sourced_shape_column(engine_, *shape, *column, std::move(name)));
                continue;
            }
            if (auto spread = set_call_column(e, rel, name)) {
                columns.push_back(std::move(*spread));
                continue;
            }
            std::optional<ValueType> type;
            std::int32_t wire_oid = 0;
            if (is_scalar_subquery(e)) {
                Columns inner = query(e, depth + 1);
                if (inner && inner->size() == 1) type = inner->front().value_type;
            } else {
                type = expression_type(e, rel);
                // An array expression is sent as its array type, as when it runs.
                if (type == ValueType::Array) wire_oid = expression_wire_oid(e, rel);
            }
            columns.push_back(declared_column(std::move(name), type.value_or(ValueType::Text)));
            if (wire_oid != 0) columns.back().oid = wire_oid;
        }
        return columns;
    }

    // The FROM relation of a SELECT, or of a WITH query's main SELECT with its CTEs known.
    std::optional<Shape> query_from(std::string_view text, int depth) {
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

    // VALUES rows: columns column1, column2, … of the widest type their items read as.
    static Columns values(std::string_view text) {
        auto stmt = parse_values(text);
        if (!stmt) return std::nullopt;
        const std::size_t width = stmt->rows.front().size();
        std::vector<std::optional<ValueType>> types(width);
        for (const auto& row : stmt->rows) {
            if (row.size() != width) return std::nullopt;
            for (std::size_t k = 0; k < width; ++k) {
                const auto type = expression_type(trim(row[k]), nullptr);
                if (type) types[k] = types[k] ? wider_column_type(*types[k], *type) : *type;
            }
        }
        std::vector<ResultColumn> columns;
        for (std::size_t k = 0; k < width; ++k) {
            columns.push_back(declared_column("column" + std::to_string(k + 1),
                                              types[k].value_or(ValueType::Text)));
        }
        return columns;
    }

    // A table function in FROM: generate_series or a catalog function, WITH ORDINALITY adding
    // its bigint counter.
    static std::optional<Shape> table_function(const JoinSource& s) {
        std::vector<ResultColumn> columns;
        if (iequals_ascii(s.table, "generate_series")) {
            const auto type = series_type(*s.call_arguments);
            if (!type) return std::nullopt;
            columns.push_back(
                declared_column(s.alias_written ? s.alias : std::string("generate_series"), *type));
        } else if (auto catalog = catalog_table_function_columns(s.table)) {
            columns = std::move(*catalog);
        } else {
            return std::nullopt;
        }
        if (s.with_ordinality) columns.push_back(declared_column("ordinality", ValueType::BigInt));
        return shape_of_columns(columns, s.alias);
    }

    // A relation kept by the engine or the catalog: its columns without its rows. A catalog
    // relation the engine does not model answers its own fixed result, told by running it.
    std::optional<Shape> engine_source(const JoinSource& s) {
        if (is_unmodelled_catalog_relation(engine_, s.schema, s.table)) return std::nullopt;
        if (auto rows = engine_relation_rows(engine_, s.table)) {
            return shape_of_columns(rows->columns, s.alias);
        }
        if (auto rows = dictionary_relation_rows(engine_, s.table)) {
            if (!rows->ok) return std::nullopt;
            return shape_of_columns(rows->columns, s.alias);
        }
        if (auto columns = catalog_relation_columns(engine_, s.schema, s.table)) {
            Shape shape = shape_of_columns(*columns, s.alias);
            hide_catalog_system_columns(shape.rel);
            return shape;
        }
        return std::nullopt;
    }

    // A FROM source as a relation without rows: a table function, a subquery, a CTE, a catalog
    // relation, a stored table, a view, a materialized view or an engine relation, looked up
    // in the order the executor looks them up.
    std::optional<Shape> source(const JoinSource& s, int depth) {
        if (s.lateral) return std::nullopt;
        std::optional<Shape> shape;
        if (s.call_arguments) {
            shape = table_function(s);
        } else if (!s.subquery.empty()) {
            if (Columns columns = query(s.subquery, depth + 1)) {
                shape = shape_of_columns(*columns, s.alias);
            }
        } else if (auto cte = ctes_.find(to_lower_ascii(s.table));
                   s.schema.empty() && cte != ctes_.end()) {
            shape = shape_of_columns(cte->second, s.alias);
        } else if (is_catalog_schema(s.schema)) {
            shape = engine_source(s);
        } else if (const auto k = find_table_index(engine_.store(), s.table)) {
            shape = plain_shape(relation_of_table(engine_.store(), *k, s.alias));
        } else if (const ViewDef* view = engine_.views.find(s.table)) {
            if (Columns columns = query(view->query, depth + 1)) {
                shape = shape_of_columns(*columns, s.alias);
            }
        } else if (auto mv = engine_.views.materialized.find(to_lower_ascii(s.table));
                   mv != engine_.views.materialized.end()) {
            if (const auto m = find_table_index(engine_.store(), mv->second.storage_table)) {
                shape = plain_shape(relation_of_table(engine_.store(), *m, s.alias));
            }
        } else {
            shape = engine_source(s);
        }
        if (shape && !s.column_aliases.empty()) {
            if (s.column_aliases.size() > shape->rel.columns.size()) return std::nullopt;
            for (std::size_t k = 0; k < s.column_aliases.size(); ++k) {
                shape->rel.columns[k].name = s.column_aliases[k];
                shape->rel.def.columns[k].name = s.column_aliases[k];
            }
        }
        return shape;
    }

    // The FROM list as one relation, its sources' columns in order.
    std::optional<Shape> from_list(std::string_view text, int depth) {
        auto from = parse_from_list(text);
        if (!from) return std::nullopt;
        std::optional<Shape> shape = source(from->first, depth);
        if (!shape) return std::nullopt;
        for (const JoinItem& join : from->joins) {
            std::optional<Shape> next = source(join.source, depth);
            if (!next) return std::nullopt;
            if (!join.merges_columns()) {
                append_shape(*shape, std::move(*next));
            } else if (!merge_join_shape(*shape, std::move(*next), join)) {
                return std::nullopt;
            }
        }
        return shape;
    }

    // The one source a CONNECT BY, PIVOT or UNPIVOT query reads.
    std::optional<Shape> single_source(std::string_view text, int depth) {
        auto from = parse_from_list(text);
        if (!from || !from->joins.empty()) return std::nullopt;
        return source(from->first, depth);
    }

    // A hierarchical query: the select list over the source's columns and LEVEL.
    Columns connect_by(std::string_view text, int depth) {
        auto hierarchy = connect_by_shape(text);
        if (!hierarchy) return std::nullopt;
        auto from = single_source(hierarchy->from, depth);
        if (!from) return std::nullopt;
        Shape shape = plain_shape(hierarchy_columns(from->rel));
        std::copy(from->oids.begin(), from->oids.end(), shape.oids.begin());
        return items(hierarchy->items, &shape, depth);
    }

    // PIVOT and UNPIVOT: the select list over the columns the clause makes of its source.
    Columns pivot(const SelectStatement& select, int depth) {
        auto source_text = pivot_source(select.from);
        if (!source_text) return std::nullopt;
        auto from = single_source(*source_text, depth);
        if (!from) return std::nullopt;
        auto pivoted = pivot_columns(select.from, from->rel);
        if (!pivoted) return std::nullopt;
        const Shape shape = plain_shape(std::move(*pivoted));
        return items(select.items, &shape, depth);
    }

    Columns select(std::string_view text, const std::string& u, int depth) {
        if (!find_top_level_keyword(u, "CONNECT BY").empty()) return connect_by(text, depth);
        auto select = parse_select(text);
        if (!select) return std::nullopt;
        if (select->from.empty()) return items(select->items, nullptr, depth);
        if (has_pivot_clause(text)) return pivot(*select, depth);
        std::optional<Shape> shape = from_list(select->from, depth);
        if (!shape) return std::nullopt;
        return items(select->items, &*shape, depth);
    }

    Engine& engine_;
    std::map<std::string, std::vector<ResultColumn>> ctes_;  // lower-cased name → columns
};

}  // namespace

std::optional<std::vector<ResultColumn>> describe_query_columns(Engine& engine,
                                                                std::string_view text) {
    return Describer(engine).query(text, 0);
}

std::optional<DescribedRelation> describe_from_relation(Engine& engine, std::string_view text) {
    return Describer(engine).query_from(text, 0);
}

std::optional<std::vector<ResultColumn>> describe_select_list(Engine& engine, std::string_view list,
                                                              const Relation& rel) {
    const Shape shape = plain_shape(rel);
    Result<std::vector<SelectItem>> items = parse_select_list(list);
    if (!items) return std::nullopt;
    return Describer(engine).items(*items, &shape, 0);
}

}  // namespace kivdb
