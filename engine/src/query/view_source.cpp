// Views in a FROM list: the view's query runs through execute_sql and its result becomes the
// source's rows, so views over views and views in joins expand one level at a time.
#include "query/view_source.h"

#include <algorithm>
#include <string>

#include "core/text_util.h"
#include "query/join_exec.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Marks a view as being expanded for as long as its query runs.
class ExpansionScope {
  public:
    ExpansionScope(Engine& engine, std::string name) : engine_(engine) {
        engine_.statement().views_being_expanded.push_back(std::move(name));
    }
    ~ExpansionScope() { engine_.statement().views_being_expanded.pop_back(); }
    ExpansionScope(const ExpansionScope&) = delete;
    ExpansionScope& operator=(const ExpansionScope&) = delete;

  private:
    Engine& engine_;
};

}  // namespace

std::optional<Result<Relation>> load_view_source(Engine& engine, const JoinSource& source) {
    const ViewDef* view = engine.views.find(source.table);
    if (view == nullptr) return std::nullopt;
    const std::string key = to_lower_ascii(source.table);
    const auto& expanding = engine.statement().views_being_expanded;
    if (std::find(expanding.begin(), expanding.end(), key) != expanding.end()) {
        return Result<Relation>(Error{"View '" + source.table + "' refers to itself"});
    }
    const std::string query = view->query;  // the catalog may change while the query runs
    const QueryResult rows = [&] {
        ExpansionScope scope(engine, key);
        return run_nested_statement(engine, query);
    }();
    if (!rows.ok) return Result<Relation>(Error{"View '" + source.table + "': " + rows.message});
    if (rows.columns.empty()) {
        return Result<Relation>(Error{"View '" + source.table + "' produced no columns"});
    }
    return Result<Relation>(derived_relation(rows, source.alias));
}

}  // namespace kivdb
