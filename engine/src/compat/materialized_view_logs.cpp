// CREATE and DROP MATERIALIZED VIEW LOG ON table: one "mlog$_{table}" entry per table, which
// captures nothing. Both are logged and the entries re-logged over checkpoints.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/own_record.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

// Every check on the statement comes before log_before_change, and the map changes only after that
// call has not refused. A rejected statement therefore leaves no log record, and a refused log
// write leaves the entries as they were.
QueryResult materialized_view_log_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const bool drop = starts_with(upper, "DROP");
    const std::size_t on = upper.find(" ON ");
    if (on == std::string::npos) {
        return QueryResult::error(drop ? "DROP MATERIALIZED VIEW LOG ON table_name"
                                       : "CREATE MATERIALIZED VIEW LOG ON table_name");
    }
    // The offset was found in the upper-cased copy but fits `text`, since ASCII folding keeps
    // every byte in place. The outer trim also removes a blank that stood before the semicolon, so
    // "Orders ;" gives "Orders".
    const std::string_view rest = trim(strip_trailing_semicolons(trim(text.substr(on + 4))));
    auto& logs = engine.admin.mview_logs;
    if (drop) {
        const std::string table = to_lower_ascii(rest);
        if (logs.count(table) == 0) {
            return QueryResult::error("No materialized view log on table '" + table + "'");
        }
        if (auto refused = log_before_change(engine, text)) return std::move(*refused);
        logs.erase(table);
        return QueryResult::command("DROP MATERIALIZED VIEW LOG");
    }
    // Only the first word names the table here, so options written after it are ignored, whereas
    // DROP takes the whole rest as the name.
    const std::string table = to_lower_ascii(first_word(rest));
    if (table.empty())
        return QueryResult::error("CREATE MATERIALIZED VIEW LOG: missing table name");
    if (logs.count(table) != 0) {
        return QueryResult::error("Materialized view log already exists on '" + table + "'");
    }
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    logs.emplace(table, "mlog$_" + table);
    return QueryResult::command("CREATE MATERIALIZED VIEW LOG");
}

// The table name is enough to rebuild an entry, because the create path derives the log name from
// it: "orders" gives "mlog$_orders".
void relog_materialized_view_logs(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [table, log_name] : engine.admin.mview_logs) {
        texts.push_back("CREATE MATERIALIZED VIEW LOG ON " + table);
    }
}

}  // namespace kivdb
