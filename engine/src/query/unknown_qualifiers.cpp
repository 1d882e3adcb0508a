// Qualifiers that name no source of the FROM list, refused before any row is read.
#include "query/unknown_qualifiers.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "query/join_parse.h"
#include "query/relation.h"
#include "query/subqueries.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// The names a FROM list's sources go by, the tables their aliases hide, and the ON conditions
// written inside it (a nested join's sources keep their own names).
struct SourceNames {
    std::vector<std::string> names;
    std::vector<std::string> hidden_tables;
    std::vector<std::string> conditions;
    bool complete = true;  // false when a source goes by no name read here
};

void add_from_list(const FromList& from, SourceNames& out);

void add_source(const JoinSource& source, SourceNames& out) {
    if (!source.join_group.empty()) {
        if (auto group = parse_from_list(source.join_group)) {
            add_from_list(*group, out);
        } else {
            out.complete = false;
        }
        return;
    }
    if (source.alias.empty()) {
        out.complete = false;
        return;
    }
    out.names.push_back(source.alias);
    if (source.alias_written && !source.table.empty()) out.hidden_tables.push_back(source.table);
}

void add_from_list(const FromList& from, SourceNames& out) {
    add_source(from.first, out);
    for (const JoinItem& item : from.joins) {
        add_source(item.source, out);
        if (!item.on.empty()) out.conditions.push_back(item.on);
    }
}

bool names_one_of(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& known : names) {
        if (iequals_ascii(known, name)) return true;
    }
    return false;
}

// A qualified column reference or star: the qualifier it stands for ("t" of t.v, public.t.v and
// t.*) and the name after it ("*" for a star).
struct QualifiedReference {
    std::string qualifier;
    std::string name;
    bool hidden = false;  // the qualifier names a table an alias in scope hides
};

std::optional<QualifiedReference> qualified_reference(std::string_view text, std::size_t end,
                                                      std::string_view token) {
    const bool star = token.ends_with('.') && end < text.size() && text[end] == '*';
    if (star) token.remove_suffix(1);
    const auto parts = read_name_reference(token);
    if (!parts || parts->size() < (star ? 1u : 2u) || parts->back().empty()) return std::nullopt;
    if (star) return QualifiedReference{parts->back(), "*"};
    return QualifiedReference{(*parts)[parts->size() - 2], parts->back()};
}

std::vector<std::string_view> clauses_of(const SelectStatement& stmt, const SourceNames& sources) {
    std::vector<std::string_view> clauses;
    for (const SelectItem& item : stmt.items) clauses.push_back(item.expression);
    for (const std::string& on : sources.conditions) clauses.push_back(on);
    clauses.push_back(stmt.where);
    for (const std::string& key : stmt.group_by) clauses.push_back(key);
    clauses.push_back(stmt.having);
    for (const OrderItem& key : stmt.order_by) clauses.push_back(key.expression);
    clauses.push_back(stmt.distinct_on);
    return clauses;
}

std::optional<QualifiedReference> unknown_in_statement(const SelectStatement& stmt,
                                                       SourceNames sources);

// The first reference in `clause` qualified by a name no source in scope goes by: the
// statement's own, and inside a subquery also the subquery's. A subquery whose sources cannot
// all be named here is left to its own run.
std::optional<QualifiedReference> unknown_in_clause(std::string_view clause,
                                                    const SourceNames& sources) {
    const std::string blanked = blank_literals_and_comments(clause);
    const auto subqueries = subquery_ranges(blanked);
    std::optional<QualifiedReference> found;
    for_each_identifier(blanked, [&](std::size_t start, std::size_t length, std::string_view) {
        if (found || is_non_column_use(blanked, start, start + length)) return;
        for (const auto& [open, close] : subqueries) {
            if (start > open && start < close) return;
        }
        auto reference = qualified_reference(clause, start + length, clause.substr(start, length));
        if (reference && !names_one_of(sources.names, reference->qualifier)) {
            reference->hidden = names_one_of(sources.hidden_tables, reference->qualifier);
            found = std::move(reference);
        }
    });
    for (const auto& [open, close] : subqueries) {
        if (found) break;
        const auto inner = parse_select(clause.substr(open + 1, close - open - 1));
        if (inner) found = unknown_in_statement(*inner, sources);
    }
    return found;
}

std::optional<QualifiedReference> unknown_in_statement(const SelectStatement& stmt,
                                                       SourceNames sources) {
    sources.conditions.clear();
    if (!stmt.from.empty()) {
        auto from = parse_from_list(stmt.from);
        if (!from) return std::nullopt;
        add_from_list(*from, sources);
    }
    if (!sources.complete) return std::nullopt;
    for (const std::string_view clause : clauses_of(stmt, sources)) {
        if (auto found = unknown_in_clause(clause, sources)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QueryResult> refused_qualifier(Engine& engine, const SelectStatement& stmt) {
    const auto found = unknown_in_statement(stmt, {});
    if (!found) return std::nullopt;
    // A subquery runs with the outer row's names bound to its values, and the statement around
    // it has found every qualifier a source in scope: one left is an outer column that is not
    // there.
    if (engine.statement().nesting.depth() > 1) {
        return QueryResult::error(
            "column " + found->qualifier + "." + found->name + " does not exist", "42703");
    }
    const std::string_view what = found->hidden
                                      ? "invalid reference to FROM-clause entry for table \""
                                      : "missing FROM-clause entry for table \"";
    return QueryResult::error(std::string(what) + found->qualifier + "\"", "42P01");
}

}  // namespace kivdb
