// Views and materialized views that depend on a relation or a column, and the refusal or
// cascade a drop meets.
#include "schema/view_dependencies.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/error_fields.h"
#include "core/quoting.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "dml/undo_log.h"
#include "schema/object_links.h"
#include "schema/view_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Views over views deeper than this are not followed for their column names: a definition
// cycle (which CREATE VIEW refuses) cannot make a lookup endless.
constexpr int kDeepestView = 32;

// The column names found so far, shared by the lookups of one question: a view read through
// several others is read once.
using KnownColumns = std::map<std::string, std::optional<std::vector<std::string>>, std::less<>>;

// Answers from the shared map when it can; otherwise a view's names come from its query, whose own
// relations are looked up by recursion, and a table's come from the store. With w over v over t,
// asking for w asks for v at depth 1 and t at depth 2. A view is tried before a table of the same
// name. No value means that the names are not known, which differs from an empty list.
std::optional<std::vector<std::string>> columns_of(const Engine& engine, std::string_view name,
                                                   int depth,
                                                   const std::shared_ptr<KnownColumns>& known) {
    if (const auto found = known->find(name); found != known->end()) return found->second;
    std::optional<std::vector<std::string>> columns;
    if (const ViewDef* view = engine.views.find(name)) {
        // This return skips the map, so a name cut off here is not recorded as unknown and can
        // still be resolved when asked for from a lesser depth.
        if (depth > kDeepestView) return std::nullopt;
        columns = query_reads(view->query, [&engine, depth, known](std::string_view inner) {
                      return columns_of(engine, inner, depth + 1, known);
                  }).outputs;
    } else if (const std::optional<std::size_t> table = find_table_index(engine.store(), name)) {
        // Makes the list present before the loop, so that a table without columns gives an empty
        // list rather than no value.
        columns.emplace();
        for (const ColumnDef& column : engine.store().tables[*table].columns) {
            columns->push_back(column.name);
        }
    }
    // A name that is neither a view nor a table is stored too, with no value, so it is searched
    // for once per question.
    known->emplace(std::string(name), columns);
    return columns;
}

// Brings a name to the form the readers' relations are compared in: "public.T" becomes "t".
std::string relation_key(std::string_view name) {
    return to_lower_ascii(read_qualified_name(name).name);
}

// Every view and materialized view with what its query reads, in definition order.
struct Reader {
    std::string name;
    std::string kind;
    // Worked out once per question, because add_with_readers goes over the whole list again at
    // each level of its recursion.
    QueryReads reads;
};

// Walks the names of the view entries. A materialized view is met through the entry of the same
// name, but view_reads takes its own query, so its reads are the real sources and not its storage
// table. One column lookup serves the whole walk.
std::vector<Reader> all_readers(const Engine& engine) {
    std::vector<Reader> out;
    const RelationColumns columns = relation_columns(engine);
    for (const std::string& name : engine.views.names_in_definition_order()) {
        out.push_back({name, view_kind(engine, name), view_reads(engine, name, columns)});
    }
    return out;
}

bool listed(const std::vector<DependentView>& dependents, const std::string& name) {
    return std::any_of(dependents.begin(), dependents.end(),
                       [&](const DependentView& d) { return d.name == name; });
}

// Adds `view` (reading `what`) and, depth first, the views that read it.
void add_with_readers(const std::vector<Reader>& readers, const Reader& view,
                      const std::string& what, std::vector<DependentView>& out) {
    // Ends the recursion on cycles and keeps each view to one entry, worded by the first path that
    // reached it. If a reads t, and b, defined later, reads both a and t, then b is listed as
    // depending on view a, and its direct read of t adds nothing.
    if (listed(out, view.name)) return;
    out.push_back({view.name, view.kind == "materialized view",
                   view.kind + " " + view.name + " depends on " + what});
    for (const Reader& other : readers) {
        if (other.name != view.name && reads_relation(other.reads, view.name)) {
            add_with_readers(readers, other, view.kind + " " + view.name, out);
        }
    }
}

}  // namespace

// The returned lookup holds the engine by reference, so the engine must outlive it; the map of
// answers lives as long as the lookup or a copy of it.
RelationColumns relation_columns(const Engine& engine) {
    auto known = std::make_shared<KnownColumns>();
    return [&engine, known](std::string_view name) { return columns_of(engine, name, 0, known); };
}

// `name` must be a key of the catalog, since the result of find is dereferenced unchecked.
// Materialized views are tried first because the view entry of the same name holds the text that
// reads the stored rows. The reference points into the catalog and ends with the entry.
const std::string& defining_query(const Engine& engine, const std::string& name) {
    const auto materialized = engine.views.materialized.find(name);
    if (materialized != engine.views.materialized.end()) return materialized->second.query;
    return engine.views.find(name)->query;
}

std::string view_kind(const Engine& engine, const std::string& name) {
    return engine.views.materialized.count(name) != 0 ? "materialized view" : "view";
}

QueryReads view_reads(const Engine& engine, const std::string& name,
                      const RelationColumns& columns) {
    return query_reads(defining_query(engine, name), columns);
}

// Starts with an empty map of answers on each call; a loop over many views should pass one shared
// lookup to the other overload instead.
QueryReads view_reads(const Engine& engine, const std::string& name) {
    return view_reads(engine, name, relation_columns(engine));
}

std::vector<DependentView> views_depending_on(const Engine& engine, std::string_view name,
                                              std::string_view kind) {
    const std::string relation = relation_key(name);
    const std::string what = std::string(kind) + " " + relation;
    const std::vector<Reader> readers = all_readers(engine);
    std::vector<DependentView> out;
    for (const Reader& view : readers) {
        // Tests direct readers only; add_with_readers brings in the indirect ones right after the
        // view they read, which gives the depth-first order.
        if (view.name != relation && reads_relation(view.reads, relation)) {
            add_with_readers(readers, view, what, out);
        }
    }
    return out;
}

// Only the first step goes by column. From there add_with_readers follows whole relations, so a
// view w over a dependent view v is listed even if w does not use the column.
std::vector<DependentView> views_depending_on_column(const Engine& engine, std::string_view table,
                                                     std::string_view column) {
    const std::string relation = relation_key(table);
    const std::string what = "column " + std::string(column) + " of table " + relation;
    const std::vector<Reader> readers = all_readers(engine);
    std::vector<DependentView> out;
    for (const Reader& view : readers) {
        if (reads_column(view.reads, relation, column)) add_with_readers(readers, view, what, out);
    }
    return out;
}

// The detail holds one dependent's line per row, with a line break between rows and none at the
// end.
QueryResult dependents_refusal(std::string_view object,
                               const std::vector<DependentView>& dependents) {
    std::string detail;
    for (const DependentView& d : dependents) detail += (detail.empty() ? "" : "\n") + d.line;
    return QueryResult::error(with_hint(with_detail("cannot drop " + std::string(object) +
                                                        " because other objects depend on it",
                                                    detail),
                                        "Use DROP ... CASCADE to drop the dependent objects too."),
                              "2BP01");
}

std::optional<QueryResult> column_type_refusal(const Engine& engine, std::string_view table,
                                               std::string_view column) {
    const std::string relation = relation_key(table);
    const RelationColumns columns = relation_columns(engine);
    for (const std::string& name : engine.views.names_in_definition_order()) {
        // Reads are worked out view by view and the search stops at the first match. Views that
        // reach the column only through another view are not followed, as one direct reader is
        // enough to refuse.
        if (!reads_column(view_reads(engine, name, columns), relation, column)) continue;
        return QueryResult::error(
            with_detail("cannot alter type of a column used by a view or rule",
                        "rule _RETURN on " + view_kind(engine, name) + " " + name +
                            " depends on column \"" + std::string(column) + "\""),
            "0A000");
    }
    return std::nullopt;
}

void drop_materialized(Engine& engine, const std::string& name) {
    const auto found = engine.views.materialized.find(name);
    if (found != engine.views.materialized.end()) {
        TableStore& store = engine.store();
        if (const auto table = find_table_index(store, found->second.storage_table)) {
            // Has to run before the slot is dropped: the index refers to the store as it is now,
            // and the rows must still be there to be kept for undo.
            capture_table(engine, *table, TableCapture::Take);
        }
        (void)drop_table_slot(store, found->second.storage_table);
        // Erased only after the last use of the storage table's name, which is read through this
        // iterator.
        engine.views.materialized.erase(found);
    }
    engine.views.views.erase(name);
    forget_comments(engine, name);
}

// Drops just what the list holds and looks for no further readers, so the list must already be
// complete, as views_depending_on makes it. Its names are copies, so erasing catalog entries does
// not disturb the loop.
void drop_dependent_views(Engine& engine, const std::vector<DependentView>& dependents) {
    for (const DependentView& d : dependents) {
        if (d.materialized) {
            drop_materialized(engine, d.name);
            // drop_materialized has already removed the view entry and its comments, so the steps
            // below are for plain views.
            continue;
        }
        engine.views.views.erase(d.name);
        forget_comments(engine, d.name);
    }
}

}  // namespace kivdb
