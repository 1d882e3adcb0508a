// ANALYZE and the DBMS_STATS gathering calls: statistics of the current database's tables,
// recorded in memory only (nothing reads them yet) and never logged.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/table_statistics.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Entries are keyed by the table's position in the store, so a second ANALYZE of the same table
// replaces the earlier entry. The caller must pass a valid position, as it indexes both the
// definitions and the rows.
void column_statistics(Engine& engine, std::size_t table) {
    const TableStore& store = engine.store();
    engine.features.table_stats[table] =
        compute_table_stats(store.tables[table], store.rows[table], unix_now_seconds());
}

// The table ANALYZE names: after "ANALYZE TABLE " or "ANALYZE ", tidied; empty for all tables.
std::string_view analyze_target(std::string_view text) {
    // The longer prefix has to be tested first: "ANALYZE TABLE t" also starts with "ANALYZE ", and
    // the shorter cut would leave "TABLE t" as the name.
    if (istarts_with_ascii(text, "ANALYZE TABLE ")) return tidy_statement(text.substr(14));
    if (istarts_with_ascii(text, "ANALYZE ")) return tidy_statement(text.substr(8));
    return {};
}

}  // namespace

QueryResult analyze_table(Engine& engine, std::string_view text) {
    const std::string_view target = analyze_target(text);
    if (target.empty()) {
        const std::vector<TableDef>& tables = engine.store().tables;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            // Tables that are not live still take up a position, so they are skipped here and t
            // stays the right key.
            if (tables[t].live) column_statistics(engine, t);
        }
        return QueryResult::command("ANALYZE");
    }
    const std::size_t dot = target.find('.');
    // Only the part after the first dot is looked up: "sales.orders" finds "orders", while the
    // error below repeats the target as written.
    const std::string_view name = dot == std::string_view::npos ? target : target.substr(dot + 1);
    const std::optional<std::size_t> table = find_table_index(engine.store(), name);
    if (!table) return QueryResult::error("Table '" + std::string(target) + "' not found");
    column_statistics(engine, *table);
    return QueryResult::command("ANALYZE");
}

QueryResult gather_table_stats(Engine& engine, std::string_view text) {
    const std::optional<std::string_view> arguments = argument_text(text);
    if (!arguments) return QueryResult::error("DBMS_STATS.GATHER_TABLE_STATS: invalid syntax");
    const std::vector<std::string_view> pieces = split_plain(*arguments, ',');
    // The last argument is taken as the table, so ('HR', 'EMP') analyses EMP through the same
    // lookup and errors as ANALYZE TABLE.
    return analyze_table(engine, "ANALYZE TABLE " + std::string(unquote_argument(pieces.back())));
}

QueryResult gather_schema_stats(Engine& engine, std::string_view /*text*/) {
    return analyze_table(engine, "ANALYZE");
}

}  // namespace kivdb
