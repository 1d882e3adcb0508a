// Views that depend on a relation or a column, and the refusal or cascade a drop meets.
#include "schema/view_dependencies.h"

#include <algorithm>

#include "core/error_fields.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "query/query_reads.h"
#include "schema/object_links.h"
#include "schema/view_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::string relation_key(std::string_view name) {
    return to_lower_ascii(read_qualified_name(name).name);
}

bool reads_relation(const ViewDef& view, const std::string& relation) {
    const std::vector<std::string> read = query_reads(view.query).relations;
    return std::find(read.begin(), read.end(), relation) != read.end();
}

bool listed(const std::vector<DependentView>& dependents, const std::string& name) {
    return std::any_of(dependents.begin(), dependents.end(),
                       [&](const DependentView& d) { return d.name == name; });
}

// Adds `view` (reading `what`) and, depth first, the views that read it.
void add_with_readers(const Engine& engine, const std::string& view, const std::string& what,
                      std::vector<DependentView>& out) {
    if (listed(out, view)) return;
    out.push_back({view, "view " + view + " depends on " + what});
    for (const std::string& other : engine.views.names_in_definition_order()) {
        if (other == view) continue;
        if (reads_relation(*engine.views.find(other), view)) {
            add_with_readers(engine, other, "view " + view, out);
        }
    }
}

}  // namespace

std::vector<DependentView> views_depending_on(const Engine& engine, std::string_view name,
                                              std::string_view kind) {
    const std::string relation = relation_key(name);
    const std::string what = std::string(kind) + " " + relation;
    std::vector<DependentView> out;
    for (const std::string& view : engine.views.names_in_definition_order()) {
        if (view != relation && reads_relation(*engine.views.find(view), relation)) {
            add_with_readers(engine, view, what, out);
        }
    }
    return out;
}

std::vector<DependentView> views_depending_on_column(const Engine& engine, std::string_view table,
                                                     std::string_view column) {
    const std::string relation = relation_key(table);
    const std::string what = "column " + std::string(column) + " of table " + relation;
    std::vector<DependentView> out;
    for (const std::string& view : engine.views.names_in_definition_order()) {
        if (query_reads_column(engine.views.find(view)->query, relation, column)) {
            add_with_readers(engine, view, what, out);
        }
    }
    return out;
}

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

void drop_dependent_views(Engine& engine, const std::vector<DependentView>& dependents) {
    for (const DependentView& d : dependents) {
        engine.views.views.erase(d.name);
        forget_comments(engine, d.name);
    }
}

}  // namespace kivdb
