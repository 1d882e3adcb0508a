// Materialized views: a query's result kept in an ordinary storage table ("_mv_" and the name),
// read through a view of the same name, and replaced by REFRESH MATERIALIZED VIEW.
#include <string>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/undo_log.h"
#include "schema/bound_declarations.h"
#include "schema/schema_handlers.h"
#include "schema/view_catalog.h"
#include "schema/view_dependencies.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

struct CreateMaterializedViewStatement {
    std::string name;  // lower-cased
    std::string query;
    bool with_data = true;
};

// Cuts `suffix` (upper case, leading blank) from the end of `text` when it ends with it.
bool cut_suffix(std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    if (!iequals_ascii(std::string_view(text).substr(text.size() - suffix.size()), suffix)) {
        return false;
    }
    text.resize(text.size() - suffix.size());
    text = std::string(trim_end(text));
    return true;
}

Result<CreateMaterializedViewStatement> parse_create(std::string_view text) {
    constexpr std::string_view kHead = "CREATE MATERIALIZED VIEW ";
    if (!istarts_with_ascii(text, kHead)) return Error{"Bad syntax"};
    const std::string_view rest = text.substr(kHead.size());
    const std::size_t as = to_upper_ascii(rest).find(" AS ");
    if (as == std::string::npos) return Error{"CREATE MATERIALIZED VIEW: missing AS"};
    CreateMaterializedViewStatement stmt;
    stmt.name = view_key(trim(rest.substr(0, as)));
    stmt.query = std::string(tidy_statement(rest.substr(as + 4)));
    // WITH NO DATA defines the view without loading rows; REFRESH loads them.
    if (cut_suffix(stmt.query, " WITH NO DATA")) {
        stmt.with_data = false;
    } else {
        cut_suffix(stmt.query, " WITH DATA");
    }
    stmt.query = std::string(unwrap_view_query(stmt.query));
    return stmt;
}

std::vector<Value> parse_row(const ResultRow& cells, const std::vector<ColumnDef>& columns) {
    std::vector<Value> values(columns.size(), Value::null());
    for (std::size_t k = 0; k < cells.size() && k < columns.size(); ++k) {
        values[k] = value_from_cell(cells[k], columns[k].value_type);
    }
    return values;
}

// Appends the result's rows to the storage table (which must be live) and returns their count.
std::uint64_t load_rows(Engine& engine, const std::string& storage, const QueryResult& result) {
    TableStore& store = engine.store();
    const std::size_t table = *find_table_index(store, storage);
    const std::vector<ColumnDef> columns = store.tables[table].columns;
    for (const ResultRow& cells : result.rows) {
        (void)insert_row(store, storage, parse_row(cells, columns));
    }
    engine.key_indexes.invalidate(table);
    return result.rows.size();
}

Status create_storage_table(Engine& engine, const std::string& storage, const QueryResult& result) {
    TableStore& store = engine.store();
    if (const auto old = find_table_index(store, storage)) {
        // Its rows go to the undo log, so a ROLLBACK of the rebuild brings them back.
        capture_table(engine, *old, TableCapture::Take);
        (void)drop_table_slot(store, storage);
    }
    std::vector<std::string> names;
    std::vector<ValueType> types;
    for (const ResultColumn& column : result.columns) {
        names.push_back(column.name);
        types.push_back(column.value_type);
    }
    if (!create_table_slot(store, storage, names, types, {})) {
        return Error{"Failed to create materialized view storage table"};
    }
    return ok_status();
}

void register_view(Engine& engine, const CreateMaterializedViewStatement& stmt,
                   const std::string& storage) {
    engine.views.materialized[stmt.name] = MaterializedViewDef{stmt.query, storage};
    engine.views.define(stmt.name, "SELECT * FROM " + storage, storage);
}

QueryResult created(std::uint64_t rows) {
    return QueryResult::command("CREATE MATERIALIZED VIEW — " + std::to_string(rows) + " rows");
}

// The name of REFRESH MATERIALIZED VIEW [CONCURRENTLY] name [WITH [NO] DATA].
std::string refresh_target(std::string_view text) {
    std::string rest(tidy_statement(text.size() > 26 ? text.substr(26) : std::string_view{}));
    if (istarts_with_ascii(rest, "CONCURRENTLY ")) rest.erase(0, 13);
    if (!cut_suffix(rest, " WITH DATA") && !cut_suffix(rest, " WITH NO DATA")) {
        cut_suffix(rest, " CONCURRENTLY");
    }
    return view_key(trim(rest));
}

}  // namespace

QueryResult create_materialized_view(Engine& engine, std::string_view text) {
    auto stmt = parse_create(text);
    if (!stmt) return QueryResult::error(stmt.error());
    stmt->query = bound_view_query(engine.store(), stmt->query);
    if (Status query = check_view_query(stmt->query); !query) {
        return QueryResult::error("Materialized view query failed: " + query.error());
    }
    const std::string storage = materialized_storage_table(stmt->name);
    // Without data a storage table that is already there keeps its rows: this is how the
    // definition comes back after a checkpoint, over the rows the checkpoint holds.
    if (!stmt->with_data && find_table_index(engine.store(), storage)) {
        register_view(engine, *stmt, storage);
        return created(0);
    }
    const QueryResult result = run_nested_statement(engine, stmt->query);
    if (!result.ok) return QueryResult::error("Materialized view query failed: " + result.message);
    if (result.columns.empty()) {
        return QueryResult::error("Materialized view query returned no columns");
    }
    if (Status made = create_storage_table(engine, storage, result); !made) {
        return QueryResult::error(made.error());
    }
    const std::uint64_t rows = stmt->with_data ? load_rows(engine, storage, result) : 0;
    register_view(engine, *stmt, storage);
    return created(rows);
}

QueryResult refresh_materialized_view(Engine& engine, std::string_view text) {
    const std::string name = refresh_target(text);
    const auto found = engine.views.materialized.find(name);
    if (found == engine.views.materialized.end()) {
        return QueryResult::error("Materialized view '" + name + "' not found");
    }
    const MaterializedViewDef view = found->second;
    const QueryResult result = run_nested_statement(engine, view.query);
    if (!result.ok) return QueryResult::error("Refresh failed: " + result.message);
    TableStore& store = engine.store();
    const auto table = find_table_index(store, view.storage_table);
    if (!table) return QueryResult::error("Storage table missing");
    // The old rows move to the undo log (ROLLBACK puts them back) instead of staying as dead
    // slots: a refresh leaves only the fresh rows.
    capture_table(engine, *table, TableCapture::Take);
    store.tables[*table].live_rows = 0;
    const std::uint64_t rows = load_rows(engine, view.storage_table, result);
    return QueryResult::command("REFRESH MATERIALIZED VIEW — " + std::to_string(rows) + " rows");
}

QueryResult drop_materialized_view(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const bool if_exists = contains(upper, "IF EXISTS");
    const std::size_t start = if_exists ? upper.find("EXISTS") + 7 : 23;
    const std::string_view rest =
        tidy_statement(start < text.size() ? text.substr(start) : std::string_view{});
    const std::string name = view_key(name_until(rest, 0, {}));
    if (engine.views.materialized.count(name) == 0) {
        if (if_exists) return QueryResult::command("DROP MATERIALIZED VIEW");
        return QueryResult::error("Materialized view '" + name + "' not found");
    }
    // A view reading it stays unless CASCADE takes its readers with it; a replayed drop was
    // accepted once.
    const std::vector<DependentView> readers =
        views_depending_on(engine, name, "materialized view");
    if (find_word(upper, "CASCADE")) {
        drop_dependent_views(engine, readers);
    } else if (!readers.empty() && !engine.replaying_log) {
        return dependents_refusal("materialized view " + name, readers);
    }
    drop_materialized(engine, name);
    return QueryResult::command("DROP MATERIALIZED VIEW");
}

}  // namespace kivdb
