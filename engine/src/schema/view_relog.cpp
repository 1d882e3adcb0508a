// Re-log writer of views and materialized views: one statement per view that re-creates it
// when the log is replayed over the checkpoint. A view names its tables by text, resolved in
// whichever database is current when it is read, and replay takes its definition as accepted
// once, so it is written once, in the default database's turn; a materialized view in the
// turn of the database holding its storage table, whose rows it reads again.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "query/relation.h"
#include "schema/databases.h"
#include "schema/relog_writers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The names of other views that the query text mentions as a name (literals skipped).
std::vector<std::string> mentioned_views(const ViewCatalog& catalog, const std::string& self,
                                         std::string_view query) {
    std::vector<std::string> found;
    for_each_identifier(query, [&](std::size_t, std::size_t, std::string_view token) {
        const std::string key = view_key(token);
        if (key != self && catalog.views.count(key) > 0) found.push_back(key);
    });
    return found;
}

// Definition order, except that a view waits for the views its query names: a view whose
// dependency was dropped and made again after it still replays after that dependency. What
// cannot be ordered (a name that is only a column) keeps definition order at the end.
std::vector<std::string> replay_order(const ViewCatalog& catalog) {
    std::vector<std::string> pending = catalog.names_in_definition_order();
    std::vector<std::string> ordered;
    std::unordered_set<std::string> written;
    for (bool progress = true; progress && !pending.empty();) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const auto uses = mentioned_views(catalog, *it, catalog.views.at(*it).query);
            const bool ready = std::all_of(uses.begin(), uses.end(),
                                           [&](const std::string& u) { return written.count(u) > 0; });
            if (!ready) {
                ++it;
                continue;
            }
            written.insert(*it);
            ordered.push_back(std::move(*it));
            it = pending.erase(it);
            progress = true;
        }
    }
    ordered.insert(ordered.end(), pending.begin(), pending.end());
    return ordered;
}

// The materialized view behind the view `name`, when the view is still its reader.
const MaterializedViewDef* materialized_behind(const ViewCatalog& catalog,
                                               const std::string& name) {
    const auto found = catalog.materialized.find(name);
    if (found == catalog.materialized.end()) return nullptr;
    const ViewDef& view = catalog.views.at(name);
    return view.query == "SELECT * FROM " + found->second.storage_table ? &found->second : nullptr;
}

}  // namespace

void relog_views(const Engine& engine, std::vector<std::string>& texts) {
    const ViewCatalog& catalog = engine.views;
    for (const std::string& name : replay_order(catalog)) {
        if (const MaterializedViewDef* mv = materialized_behind(catalog, name)) {
            if (!relogged_here(engine, mv->storage_table)) continue;
            texts.push_back("CREATE MATERIALIZED VIEW " + quoted_name(name) + " AS " + mv->query +
                            " WITH NO DATA");
        } else if (engine.current_database == kDefaultDatabase) {
            texts.push_back("CREATE OR REPLACE VIEW " + quoted_name(name) + " AS " +
                            catalog.views.at(name).query);
        }
    }
}

}  // namespace kivdb
