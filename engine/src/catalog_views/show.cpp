// SHOW: server parameters, the engine's settings, the databases and tables, the row-cap
// status, the optional features' fixed status texts and SHOW ALL. The first entry of the
// table whose words occur anywhere in the statement answers; no match answers "SHOW".
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "catalog_views/catalog_handlers.h"
#include "catalog_views/catalog_objects.h"
#include "catalog_views/catalog_rows.h"
#include "catalog_views/server_settings.h"
#include "core/text_util.h"
#include "core/time_zone.h"
#include "dml/row_cap.h"
#include "schema/databases.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Answers a SHOW statement whose text arrives in upper case. execute_show tries its sources in a
// fixed order: a server setting whose whole name follows SHOW, then the keyword table kEntries,
// then SHOW ALL, and last either an error for a single unknown name or a bare reply. A keyword
// entry answers with a fixed text or calls a handler that reads the engine and builds its own
// result. The handlers for databases and tables share one helper that turns a list of names into a
// single-column result.
QueryResult show_list(std::string column, std::vector<std::string> items) {
    std::vector<ResultRow> rows;
    // The list was taken by value, so its strings can be moved into the rows instead of copied.
    for (std::string& item : items) rows.push_back({std::move(item)});
    QueryResult r = relation({text_col(std::move(column))}, std::move(rows));
    // The count is read from the result because the local rows were moved into it; three items
    // give "SHOW 3".
    r.message = "SHOW " + std::to_string(r.rows.size());
    return r;
}

QueryResult show_databases(const Engine& engine) {
    std::vector<std::string> names = catalog_database_names(engine);
    const std::string current = session_database(engine);
    for (std::string& name : names) {
        // The mark becomes part of the cell, so a client reading the current database's name from
        // this list gets the suffix with it.
        if (name == current) name += " (current)";
    }
    return show_list("database_name", std::move(names));
}

QueryResult show_tables(const Engine& engine) {
    std::vector<std::string> names;
    for (const TableDef& table : engine.store().tables) {
        // The store's table list can hold entries that are not live, and these must not be shown.
        if (table.live) names.push_back(table.name);
    }
    return show_list("table_name", std::move(names));
}

// "0x" and the 16 lower-case hex digits of a chain head.
std::string chain_head_text(std::uint64_t head) {
    // Room for 16 digits and the terminating null. The format pads with zeros, so a head of 31
    // gives 0x000000000000001f.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(head));
    return "0x" + std::string(digits);
}

// Gathers settings, row-cap counters and the archive chain's length and head into parameter and
// value pairs. The value column is text, so numbers and flags are converted here.
QueryResult show_kivpound(const Engine& engine) {
    const SessionSettings& s = engine.settings;
    QueryResult r = relation({text_col("parameter"), text_col("value")},
                             {{"kivpound_enabled", s.kivpound_enabled ? "true" : "false"},
                              {"kivpound_mode", std::string(kivpound_mode_name(s.kivpound_mode))},
                              {"kivpound_threshold", std::to_string(s.kivpound_threshold)},
                              {"kivpound_table", s.kivpound_table},
                              {"total_flushed", std::to_string(engine.row_cap.rows_evicted_total)},
                              {"flush_count", std::to_string(engine.row_cap.runs)},
                              {"chain_length", std::to_string(engine.archive_chain.batches.size())},
                              {"chain_head", chain_head_text(engine.archive_chain.head)}});
    r.message = "SHOW KIVPOUND";
    return r;
}

// SHOW ALL lists the settings clients look at first, under their lower-case names.
constexpr std::string_view kShownByAll[] = {"server_version", "server_encoding", "client_encoding",
                                            "TimeZone",       "search_path",     "max_connections",
                                            "work_mem",       "shared_buffers"};

QueryResult show_all(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string_view name : kShownByAll) {
        // Each name in kShownByAll must exist in the settings table, because the pointer is used
        // below without a null test.
        const ServerSetting* setting = find_server_setting(name);
        // This is the readable text, so work_mem appears as 4MB and not as the 4096 that
        // pg_settings lists.
        rows.push_back({to_lower_ascii(name), server_setting_text(engine, *setting)});
    }
    QueryResult r = relation({text_col("name"), text_col("setting")}, std::move(rows));
    r.message = "SHOW " + std::to_string(r.rows.size());
    return r;
}

using Answer = QueryResult (*)(const Engine& engine);

// One keyword row of the SHOW table. It answers either through its function or with its fixed
// text, and the function wins when both are present.
struct ShowEntry {
    std::array<std::string_view, 2> words;  // either word answers; the second may be empty
    // Names the result column for a fixed text only; a function in `answer` names its own columns.
    std::string_view column;
    std::string_view fixed;  // the answer text, when `answer` is null
    Answer answer = nullptr;
};

// The count is converted to the signed 64-bit integer that single_int is given, which holds values
// up to 9223372036854775807.
QueryResult int_value(std::string_view column, std::uint64_t value) {
    return QueryResult::single_int(std::string(column), static_cast<std::int64_t>(value));
}

// Order matters because words are found anywhere in the text. "SHOW LEDGER RECENT" also contains
// LEDGER, so the longer phrase has to stand above the shorter one, and MODEL VERSIONS has to stand
// above "MODEL " for the same reason. The lambdas capture nothing, which lets them convert to
// plain Answer pointers.
const ShowEntry kEntries[] = {
    {{"DATABASES", ""}, "database_name", "", &show_databases},
    {{"TABLES", "RELATIONS"}, "table_name", "", &show_tables},
    {{"MAX_RESULT_ROWS", ""}, "max_result_rows", "",
     [](const Engine& e) { return int_value("max_result_rows", e.settings.max_result_rows); }},
    {{"MAX_QUERY_TIME_SEC", ""}, "max_query_time_sec", "",
     [](const Engine& e) { return int_value("max_query_time_sec", e.settings.max_query_time_sec); }},
    {{"MAX_STATEMENT_MEMORY_MB", ""}, "max_statement_memory_mb", "",
     [](const Engine& e) {
         return int_value("max_statement_memory_mb", e.settings.max_statement_memory_mb);
     }},
    {{"KIVPOUND", ""}, "parameter", "", &show_kivpound},
    {{"PG_STAT_STATEMENTS", ""}, "pg_stat_statements.max", "5000"},
    {{"TDE", ""}, "tde_enabled", "off"},
    {{"ENCRYPTION KEYS", "MASTER KEY"}, "encryption", "not configured"},
    {{"ENCRYPTION ALGORITHMS", ""}, "algorithms", "AES-256-CBC, AES-256-GCM"},
    {{"FIELD_DNA", "DNA STATUS"}, "field_dna", "enabled"},
    {{"RAFT STATUS", "RAFT"}, "raft_status", "single-node (no cluster)"},
    {{"CLUSTER", ""}, "cluster", "single-node"},
    {{"REPLICATION", ""}, "replication", "not configured"},
    {{"SHARDS", ""}, "shards", "none"},
    {{"STANDBYS", ""}, "standbys", "none"},
    {{"LEADER", ""}, "leader", "self (single-node)"},
    {{"LEDGER RECENT", ""}, "ledger", "no entries"},
    {{"LEDGER", ""}, "ledger", "enabled"},
    {{"ANOMALIES", ""}, "anomalies", "none detected"},
    {{"MODEL VERSIONS", ""}, "model_versions", "none"},
    // "MODEL " with its blank, but not "MODELS": tested before MODELS by the check below.
    {{"MODEL ", ""}, "model", "not found"},
    {{"MODELS", ""}, "models", "none registered"},
};

bool entry_matches(const ShowEntry& entry, std::string_view upper) {
    for (const std::string_view word : entry.words) {
        // An empty second word has to be skipped: searching for an empty string succeeds at
        // position 0, so the entry would match every statement.
        if (word.empty() || upper.find(word) == std::string_view::npos) continue;
        // A text such as "SHOW MODELS FOR MODEL X" holds both spellings; passing over this word
        // leaves it to the MODELS entry.
        if (word == "MODEL " && upper.find("MODELS") != std::string_view::npos) continue;
        return true;
    }
    return false;
}

}  // namespace

namespace {

// The name after SHOW, when the statement names one PostgreSQL setting ("SHOW TIME ZONE" too).
std::string_view shown_name(std::string_view upper) {
    // Five characters cover SHOW and one blank. The minimum matters for a bare "SHOW" of four
    // characters, since substr throws when the start lies past the end; here it yields an empty
    // name. "SHOW WORK_MEM ;" ends as WORK_MEM once the loop below has run.
    std::string_view rest = trim(upper.substr(std::min<std::size_t>(upper.size(), 5)));
    while (!rest.empty() && rest.back() == ';') rest = trim(rest.substr(0, rest.size() - 1));
    return rest;
}

// A setting's name as written unquoted: letters, digits, underscores and a class's dot.
bool is_setting_name(std::string_view name) {
    // A bare SHOW has no name to complain about, so it gets the plain reply instead of an error.
    if (name.empty()) return false;
    for (const char c : name) {
        // The cast is needed because isalnum is undefined for negative values, which bytes above
        // 127 become where char is signed.
        const bool word = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        if (!word) return false;
    }
    return true;
}

}  // namespace

QueryResult execute_show(Engine& engine, std::string_view upper) {
    // Settings come before keywords because this test compares the whole name, while the keyword
    // table accepts a word anywhere in the text.
    if (const ServerSetting* setting = find_server_setting(shown_name(upper))) {
        // The column takes the table's spelling, so SHOW TIME ZONE returns a column called
        // TimeZone.
        QueryResult r = QueryResult::single_text(std::string(setting->name),
                                                 server_setting_text(engine, *setting));
        r.message = "SHOW";
        return r;
    }
    for (const ShowEntry& entry : kEntries) {
        if (!entry_matches(entry, upper)) continue;
        if (entry.answer != nullptr) return entry.answer(engine);
        return QueryResult::single_text(std::string(entry.column), std::string(entry.fixed));
    }
    // Must come before the name test below: ALL is itself a well-formed name and would be reported
    // as an unknown setting.
    if (upper == "SHOW ALL") return show_all(engine);
    const std::string_view name = shown_name(upper);
    // Only a single word is treated as a misspelt setting: SHOW NO_SUCH fails with SQLSTATE 42704
    // and names no_such, whereas SHOW FOO BAR holds a blank and falls through to the plain reply.
    if (is_setting_name(name)) {
        return QueryResult::error(unknown_setting_message(to_lower_ascii(name)), "42704");
    }
    return QueryResult::command("SHOW");
}

}  // namespace kivdb
