// Rewriting the query texts of views when a table or column they read is renamed.
#include "schema/view_renames.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/text_util.h"
#include "schema/view_catalog.h"
#include "schema/view_dependencies.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A replacement of the characters from `start` up to but not including `end`; both are offsets
// into the query text before any edit is applied.
struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

// Applies the edits from the last to the first, so that a change of length never shifts a range
// still to be replaced: with edits at 7 and 10, the one at 10 goes first and 7 stays right. The
// ranges must not overlap.
std::string edited(std::string query, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(),
              [](const Edit& x, const Edit& y) { return x.start > y.start; });
    for (const Edit& edit : edits) query.replace(edit.start, edit.end - edit.start, edit.text);
    return query;
}

// The edits a view needs; nothing when it names the renamed object where no edit can reach.
using EditsOf = std::function<std::optional<std::vector<Edit>>(const QueryReads& reads)>;

// For a materialized view only its own query changes; the view entry that reads its storage table
// stays as it is. A plain view is changed in place rather than through define, so it keeps its
// place in the definition order.
void set_query(Engine& engine, const std::string& name, std::string query) {
    const auto materialized = engine.views.materialized.find(name);
    if (materialized != engine.views.materialized.end()) {
        materialized->second.query = std::move(query);
        return;
    }
    ViewDef& view = engine.views.views[name];
    // Worked out from the new text, so that the base table follows a table rename; it must come
    // before the query is moved from.
    view.base_table = simple_view_base_table(query);
    view.query = std::move(query);
}

// Rewrites every view `edits_of` finds edits for, or none when one of them cannot be.
Status rewrite_views(Engine& engine, std::string_view what, const EditsOf& edits_of) {
    // New texts are gathered here and stored only after every view has been checked, so a refusal
    // halfway leaves the catalog untouched. It also keeps the shared column lookup valid, since
    // nothing changes while it is in use.
    std::map<std::string, std::string> rewritten;
    const RelationColumns columns = relation_columns(engine);
    for (const std::string& name : engine.views.names_in_definition_order()) {
        std::optional<std::vector<Edit>> edits = edits_of(view_reads(engine, name, columns));
        if (!edits) {
            return Error{"cannot rename " + std::string(what) + " because " +
                         view_kind(engine, name) + " " + name +
                         " reads it where its query cannot be rewritten"};
        }
        // The offsets were measured in the defining query, so the edits must be applied to that
        // same text. An empty list means that the view is not affected, unlike no value, which
        // refuses the rename.
        if (!edits->empty()) rewritten[name] = edited(defining_query(engine, name), *edits);
    }
    for (auto& [name, query] : rewritten) set_query(engine, name, std::move(query));
    return ok_status();
}

// The star written out as its columns, the renamed one under its old name.
std::string listed_star(const StarRead& star, std::string_view relation, std::string_view column,
                        std::string_view new_name) {
    std::string out;
    for (const StarRead::Column& c : star.columns) {
        // The relation is compared as well as the name, so a column of the same name from another
        // joined table is left alone. For t with columns a and b, renaming a to c turns the star
        // into "t.c AS a, t.b".
        const bool renamed = c.relation == relation && iequals_ascii(c.name, column);
        out += (out.empty() ? "" : ", ") + as_identifier(c.qualifier) + "." +
               as_identifier(renamed ? new_name : c.name);
        if (renamed) out += " AS " + as_identifier(c.name);
    }
    return out;
}

// The relation is compared exactly and the column without regard to case, so `relation` must
// already be lower-cased.
bool star_shows(const StarRead& star, std::string_view relation, std::string_view column) {
    return std::find(star.relations.begin(), star.relations.end(), relation) !=
               star.relations.end() &&
           std::any_of(star.columns.begin(), star.columns.end(), [&](const StarRead::Column& c) {
               return c.relation == relation && iequals_ascii(c.name, column);
           });
}

}  // namespace

Status views_follow_table_rename(Engine& engine, std::string_view table,
                                 std::string_view new_name) {
    const std::string relation = to_lower_ascii(read_qualified_name(table).name);
    const std::string what = "table " + relation;
    return rewrite_views(engine, what,
                         [&](const QueryReads& reads) -> std::optional<std::vector<Edit>> {
                             std::vector<Edit> edits;
                             for (const RelationRead& source : reads.sources) {
                                 if (source.relation != relation) continue;
                                 // One source without a position in the text is enough to give up,
                                 // as the view would otherwise go on reading the old name there.
                                 if (source.start == kNowhere) return std::nullopt;
                                 // Without an alias of its own the source goes by the old name, so
                                 // the query's qualified names keep reading it.
                                 std::string text = as_identifier(new_name);
                                 // Renaming t to u turns "SELECT t.a FROM t" into "SELECT t.a FROM
                                 // u AS t", while "FROM t x" becomes "FROM u x".
                                 if (!source.aliased) text += " AS " + as_identifier(relation);
                                 edits.push_back({source.start, source.end, std::move(text)});
                             }
                             return edits;
                         });
}

// Works in two passes, first the stars and then the columns named one by one. Stars are searched
// for the column under its old name, so the engine must still hold the table with that name when
// this runs.
Status views_follow_column_rename(Engine& engine, std::string_view table, std::string_view column,
                                  std::string_view new_name) {
    const std::string relation = to_lower_ascii(read_qualified_name(table).name);
    const std::string what = "column " + std::string(column) + " of table " + relation;
    return rewrite_views(
        engine, what, [&](const QueryReads& reads) -> std::optional<std::vector<Edit>> {
            std::vector<Edit> edits;
            for (const StarRead& star : reads.stars) {
                const bool reads_it = std::find(star.relations.begin(), star.relations.end(),
                                                relation) != star.relations.end();
                // A star over the table whose columns are not known can be neither written out nor
                // ruled out, so the rename is refused.
                if (reads_it && star.columns.empty()) return std::nullopt;
                // Left as it is, the star would show the column under its new name, so it is
                // replaced by the written-out list.
                if (star_shows(star, relation, column)) {
                    edits.push_back(
                        {star.start, star.end, listed_star(star, relation, column, new_name)});
                }
            }
            for (const ColumnRead& read : reads.columns) {
                // Reads that come from a star were dealt with in the loop above and have no name
                // of their own to replace.
                if (read.star || read.relation != relation || !iequals_ascii(read.column, column)) {
                    continue;
                }
                if (read.start == kNowhere) return std::nullopt;
                std::string text = as_identifier(new_name);
                // Keeps the view's output name where the column itself supplies it: renaming a to
                // b turns "SELECT a FROM t WHERE a > 0" into "SELECT b AS a FROM t WHERE b > 0".
                if (read.names_output) text += " AS " + as_identifier(read.column);
                edits.push_back({read.start, read.end, std::move(text)});
            }
            return edits;
        });
}

}  // namespace kivdb
