// SHOW: server parameters, the engine's settings, the databases and tables, the row-cap
// status, the optional features' fixed status texts and SHOW ALL. The first entry of the
// table whose words occur anywhere in the statement answers; no match answers "SHOW".
#include <array>
#include <cstdio>
#include <string>

#include "catalog_views/catalog_handlers.h"
#include "catalog_views/catalog_objects.h"
#include "catalog_views/catalog_rows.h"
#include "core/time_zone.h"
#include "schema/databases.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

constexpr std::string_view kServerVersion = "14.0 (QorKivDB 1.4.0)";

std::string search_path_text(const Engine& engine) {
    std::string out;
    for (const std::string& entry : engine.search_path) {
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

QueryResult show_list(std::string column, std::vector<std::string> items) {
    std::vector<ResultRow> rows;
    for (std::string& item : items) rows.push_back({std::move(item)});
    QueryResult r = relation({text_col(std::move(column))}, std::move(rows));
    r.message = "SHOW " + std::to_string(r.rows.size());
    return r;
}

QueryResult show_databases(const Engine& engine) {
    std::vector<std::string> names = catalog_database_names(engine);
    const std::string current = session_database(engine);
    for (std::string& name : names) {
        if (name == current) name += " (current)";
    }
    return show_list("database_name", std::move(names));
}

QueryResult show_tables(const Engine& engine) {
    std::vector<std::string> names;
    for (const TableDef& table : engine.store().tables) {
        if (table.live) names.push_back(table.name);
    }
    return show_list("table_name", std::move(names));
}

std::string_view kivpound_mode_name(KivpoundMode mode) {
    switch (mode) {
        case KivpoundMode::Disk: return "disk";
        case KivpoundMode::Garbage: return "garbage";
        case KivpoundMode::Hash: return "hash";
    }
    return "hash";
}

// "0x" and the 16 lower-case hex digits of a chain head.
std::string chain_head_text(std::uint64_t head) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(head));
    return "0x" + std::string(digits);
}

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

QueryResult show_all(const Engine& engine) {
    QueryResult r = relation({text_col("name"), text_col("setting")},
                             {{"server_version", std::string(kServerVersion)},
                              {"server_encoding", "UTF8"},
                              {"client_encoding", "UTF8"},
                              {"timezone", session_time_zone().name()},
                              {"search_path", search_path_text(engine)},
                              {"max_connections", "100"},
                              {"work_mem", "4MB"},
                              {"shared_buffers", "128MB"}});
    r.message = "SHOW " + std::to_string(r.rows.size());
    return r;
}

using Answer = QueryResult (*)(const Engine& engine);

struct ShowEntry {
    std::array<std::string_view, 2> words;  // either word answers; the second may be empty
    std::string_view column;
    std::string_view fixed;  // the answer text, when `answer` is null
    Answer answer = nullptr;
};

QueryResult int_value(std::string_view column, std::uint64_t value) {
    return QueryResult::single_int(std::string(column), static_cast<std::int64_t>(value));
}

const ShowEntry kEntries[] = {
    {{"DATABASES", ""}, "database_name", "", &show_databases},
    {{"TABLES", "RELATIONS"}, "table_name", "", &show_tables},
    {{"SERVER_VERSION", ""}, "server_version", kServerVersion},
    {{"SERVER_ENCODING", ""}, "server_encoding", "UTF8"},
    {{"CLIENT_ENCODING", ""}, "client_encoding", "UTF8"},
    {{"SEARCH_PATH", ""}, "search_path", "",
     [](const Engine& e) { return QueryResult::single_text("search_path", search_path_text(e)); }},
    // Before TRANSACTION_ISOLATION, which its name contains.
    {{"DEFAULT_TRANSACTION_ISOLATION", ""}, "default_transaction_isolation", "read committed"},
    {{"TRANSACTION ISOLATION", "TRANSACTION_ISOLATION"},
     "transaction_isolation",
     "read committed"},
    {{"STANDARD_CONFORMING", ""}, "standard_conforming_strings", "on"},
    {{"MAX_IDENTIFIER_LENGTH", ""}, "max_identifier_length", "",
     [](const Engine&) { return int_value("max_identifier_length", 63); }},
    {{"TIMEZONE", "TIME ZONE"}, "TimeZone", "",
     [](const Engine&) { return QueryResult::single_text("TimeZone", session_time_zone().name()); }},
    {{"DATESTYLE", ""}, "datestyle", "ISO, MDY"},
    {{"MAX_RESULT_ROWS", ""}, "max_result_rows", "",
     [](const Engine& e) { return int_value("max_result_rows", e.settings.max_result_rows); }},
    {{"MAX_QUERY_TIME_SEC", ""}, "max_query_time_sec", "",
     [](const Engine& e) { return int_value("max_query_time_sec", e.settings.max_query_time_sec); }},
    {{"MAX_STATEMENT_MEMORY_MB", ""}, "max_statement_memory_mb", "",
     [](const Engine& e) {
         return int_value("max_statement_memory_mb", e.settings.max_statement_memory_mb);
     }},
    {{"KIVPOUND", ""}, "parameter", "", &show_kivpound},
    {{"STATEMENT_TIMEOUT", ""}, "statement_timeout", "0"},
    {{"LOCK_TIMEOUT", ""}, "lock_timeout", "0"},
    {{"IDLE_IN_TRANSACTION_SESSION_TIMEOUT", ""}, "idle_in_transaction_session_timeout", "0"},
    {{"WORK_MEM", ""}, "work_mem", "4MB"},
    {{"SHARED_BUFFERS", ""}, "shared_buffers", "128MB"},
    {{"EFFECTIVE_CACHE_SIZE", ""}, "effective_cache_size", "4GB"},
    {{"ENABLE_SEQSCAN", ""}, "enable_seqscan", "on"},
    {{"RANDOM_PAGE_COST", ""}, "random_page_cost", "4"},
    {{"CPU_TUPLE_COST", ""}, "cpu_tuple_cost", "0.01"},
    {{"LOG_STATEMENT", ""}, "log_statement", "none"},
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
        if (word.empty() || upper.find(word) == std::string_view::npos) continue;
        if (word == "MODEL " && upper.find("MODELS") != std::string_view::npos) continue;
        return true;
    }
    return false;
}

}  // namespace

QueryResult execute_show(Engine& engine, std::string_view upper) {
    for (const ShowEntry& entry : kEntries) {
        if (!entry_matches(entry, upper)) continue;
        if (entry.answer != nullptr) return entry.answer(engine);
        return QueryResult::single_text(std::string(entry.column), std::string(entry.fixed));
    }
    if (upper == "SHOW ALL") return show_all(engine);
    return QueryResult::command("SHOW");
}

}  // namespace kivdb
