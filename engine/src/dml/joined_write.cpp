// Target rows paired with the rows of the other sources of an UPDATE or DELETE.
#include "dml/joined_write.h"

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/returning.h"
#include "dml/row_journal.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/subqueries.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The text with every parenthesised SELECT blanked, so that names inside it are not taken for
// the statement's own.
std::string without_subqueries(std::string_view text) {
    std::string out(text);
    for (const auto& [open, close] : subquery_ranges(text)) {
        for (std::size_t i = open; i <= close && i < out.size(); ++i) out[i] = ' ';
    }
    return out;
}

// Appends the columns of `source` to `pair`, keeping their sources' names.
void append_columns(Relation& pair, const Relation& source) {
    for (std::size_t k = 0; k < source.columns.size(); ++k) {
        pair.def.columns.push_back(source.def.columns[k]);
        pair.columns.push_back(source.columns[k]);
    }
}

Result<Relation> load_list(Engine& engine, std::string_view list, std::string_view condition) {
    Result<FromList> parsed = parse_from_list(list);
    if (!parsed) return Error{parsed.error()};
    return join_from_list(engine, *parsed, condition);
}

}  // namespace

std::string target_alias(std::string_view text, std::size_t from, std::size_t to) {
    std::string_view words = trim(text.substr(from, to > from ? to - from : 0));
    if (words.size() > 2 && iequals_ascii(words.substr(0, 2), "AS") &&
        whitespace_length_at(words, 2) > 0) {
        words = trim(words.substr(2));
    }
    return unquote_name(words);
}

bool needs_joined_road(const WriteTargetForm& form, const std::vector<std::string_view>& texts) {
    if (!form.alias.empty() || !trim(form.sources).empty()) return true;
    for (std::string_view text : texts) {
        if (has_subquery(text)) return true;
    }
    return false;
}

Status load_joined_sources(Engine& engine, std::size_t table, const WriteTargetForm& form,
                           std::string_view condition, JoinedSources& out) {
    const TableDef& def = engine.store().tables[table];
    out.pair = relation_of_table(engine.store(), table, form.alias.empty() ? def.name : form.alias,
                                 false);
    out.target_width = def.columns.size();
    if (trim(form.sources).empty()) {
        out.rows.emplace_back();
    } else {
        Result<Relation> sources = load_list(engine, form.sources, condition);
        if (!sources) return Error{sources.error()};
        append_columns(out.pair, *sources);
        out.rows.reserve(sources->rows.size());
        for (const RowRef& row : sources->rows) out.rows.push_back(row.copy_values());
    }
    out.pair.joined = true;
    for (std::size_t k = 0; k < out.pair.def.columns.size(); ++k) {
        out.pair.def.columns[k].name = "__j" + std::to_string(k);
    }
    return ok_status();
}

Result<std::vector<JoinedMatch>> match_targets(Engine& engine, JoinedSources& sources,
                                               const std::vector<std::size_t>& tables,
                                               RowCondition& condition) {
    std::vector<JoinedMatch> matches;
    const auto source_width = static_cast<std::uint32_t>(sources.pair.columns.size() -
                                                         sources.target_width);
    for (std::size_t table : tables) {
        const RowList& rows = engine.store().rows[table];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r].live) continue;
            for (const RowValues& source : sources.rows) {
                // Every pair may be compared: the statement's time allowance bounds the work.
                if (Status within = engine.statement().budget.tick(); !within) {
                    return Error{within.error()};
                }
                const JoinedRow joined{RowRef(rows[r]), RowRef(source),
                                       static_cast<std::uint32_t>(sources.target_width),
                                       source_width};
                Result<bool> holds = condition.holds(engine, RowRef(joined));
                if (!holds) return Error{holds.error()};
                if (!*holds) continue;
                RowValues pair = rows[r].copy_values();
                pair.resize(sources.target_width);
                pair.insert(pair.end(), source.begin(), source.end());
                matches.push_back({table, r, std::move(pair)});
                break;
            }
        }
    }
    return matches;
}

std::optional<QueryResult> reference_error(const Relation& rel, std::string_view text) {
    const std::string own = without_subqueries(text);
    std::optional<QueryResult> found;
    for_each_identifier(own, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (found) return;
        std::size_t after = start + length;
        while (after < own.size() && whitespace_length_at(own, after) > 0) ++after;
        if (after < own.size() && own[after] == '(') return;
        if (start >= 2 && own.compare(start - 2, 2, "::") == 0) return;
        const std::size_t dot = token.rfind('.');
        if (dot != std::string_view::npos) {
            const std::vector<std::string> parts = split_qualified_name(token.substr(0, dot));
            if (parts.empty() || rel.has_source(parts.back())) return;
            found = QueryResult::error(
                "missing FROM-clause entry for table \"" + parts.back() + "\"", "42P01");
            return;
        }
        const std::string name = unquote_name(token);
        const std::string* first_source = nullptr;
        for (const RelationColumn& column : rel.columns) {
            if (!iequals_ascii(column.name, name)) continue;
            if (first_source == nullptr) {
                first_source = &column.source;
            } else if (!iequals_ascii(*first_source, column.source)) {
                found = QueryResult::error("column reference \"" + name + "\" is ambiguous",
                                           "42702");
                return;
            }
        }
    });
    return found;
}

namespace {

QueryResult returning_rows(Engine& engine, const Relation& pair, std::string_view list,
                           const std::vector<RowValues>& rows, std::string tag,
                           std::uint64_t affected) {
    std::vector<ResultColumn> columns;
    std::vector<std::optional<RowExpression>> items;  // nothing: the pair column of that place
    std::vector<std::size_t> positions;
    for (std::string_view piece : split_top_level(list)) {
        piece = trim(piece);
        const bool qualified_star = piece.size() > 2 && piece.ends_with(".*");
        if (piece == "*" || qualified_star) {
            const std::string source =
                qualified_star ? unquote_name(piece.substr(0, piece.size() - 2)) : std::string();
            if (qualified_star && !pair.has_source(source)) {
                return QueryResult::error(
                    "missing FROM-clause entry for table \"" + source + "\"", "42P01");
            }
            for (std::size_t k = 0; k < pair.columns.size(); ++k) {
                if (qualified_star && !iequals_ascii(pair.columns[k].source, source)) continue;
                const ValueType type = pair.def.columns[k].value_type;
                columns.push_back({pair.columns[k].name, type_oid(type), type});
                items.emplace_back();
                positions.push_back(k);
            }
            continue;
        }
        const std::string masked = mask_upper(piece);
        std::string_view expression = piece;
        std::optional<std::string> name;
        if (std::optional<std::size_t> as = find_word(masked, "AS")) {
            expression = trim(piece.substr(0, *as));
            name = unquote_name(trim(piece.substr(*as + 2)));
        }
        if (std::optional<QueryResult> refused = reference_error(pair, expression)) {
            return *refused;
        }
        if (const std::optional<std::size_t> k = plain_column(expression, pair)) {
            const ValueType type = pair.def.columns[*k].value_type;
            columns.push_back({name.value_or(pair.columns[*k].name), type_oid(type), type});
            items.emplace_back();
            positions.push_back(*k);
            continue;
        }
        Result<RowExpression> compiled = RowExpression::compile(engine, expression, pair);
        if (!compiled) return QueryResult::error(compiled.error());
        columns.push_back({name.value_or(std::string(expression)), 25, ValueType::Text});
        items.emplace_back(std::move(*compiled));
        positions.push_back(0);
    }
    std::vector<ResultRow> out;
    out.reserve(rows.size());
    for (const RowValues& row : rows) {
        ResultRow cells;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i]) {
                cells.push_back(value_to_text(cell_at(RowRef(row), positions[i])));
                continue;
            }
            Result<std::string> value = items[i]->eval(engine, RowRef(row));
            if (!value) return QueryResult::error(value.error());
            cells.push_back(std::move(*value));
        }
        out.push_back(std::move(cells));
    }
    return returning_rowset(std::move(columns), std::move(out), std::move(tag), affected);
}

}  // namespace

QueryResult joined_answer(Engine& engine, const Relation& pair,
                          const std::optional<std::string_view>& returning,
                          const std::vector<RowValues>& rows, std::string tag,
                          std::uint64_t affected, RowJournal& journal) {
    if (!returning) return QueryResult::command(tag, affected);
    QueryResult result = returning_rows(engine, pair, *returning, rows, std::move(tag), affected);
    if (!result.ok) journal.revert();
    return result;
}

}  // namespace kivdb
