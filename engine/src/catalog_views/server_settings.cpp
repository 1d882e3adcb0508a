// The settings table: PostgreSQL's names, the values this server runs with, and how
// pg_settings describes them. SET of a client setting is accepted and changes nothing, so
// these are the values every session reads; the time zone, search path, statement_timeout and
// lock_timeout are the session's.
#include "catalog_views/server_settings.h"

#include <array>
#include <memory>

#include "catalog_views/catalog_rows.h"
#include "core/text_util.h"
#include "core/time_zone.h"
#include "state/engine.h"
#include "state/session_control_of.h"
#include "state/session_limit_settings.h"

namespace kivdb {

using namespace catalog;

namespace {

// Looks up a configuration setting by name, gives its text, and lists the whole table as rows.
// Data starts in the constant kSettings array: find_server_setting turns a name into a pointer to
// an entry, and server_setting_text turns that entry into text, through its live function if it
// has one and its fixed text otherwise. The live functions read the engine or the asking session
// at the moment of the call, so nothing is cached here. pg_settings_rows takes the same path for
// each entry, then replaces the text with the raw number where the entry carries one.
constexpr std::string_view kLocale = "Client Connection Defaults / Locale and Formatting";
constexpr std::string_view kStatement = "Client Connection Defaults / Statement Behavior";
constexpr std::string_view kPreset = "Preset Options";
constexpr std::string_view kConnection = "Connections and Authentication / Connection Settings";
constexpr std::string_view kCosts = "Query Tuning / Planner Cost Constants";
constexpr std::string_view kMemory = "Resource Usage / Memory";
constexpr std::string_view kCompat =
    "Version and Platform Compatibility / Previous PostgreSQL Versions";

// The unnamed parameter is there only so that the function fits ServerSetting's live pointer; the
// zone comes from the session, not from the engine passed in.
std::string time_zone_text(const Engine&) { return session_time_zone().name(); }
std::string date_style_setting_text(const Engine&) { return date_style_text(session_date_style()); }

// Joins the entries in their stored order, so {"app", "public"} reads as app, public.
std::string search_path_text(const Engine& engine) {
    std::string out;
    for (const std::string& entry : engine.search_path) {
        // Testing the text built so far puts the separator between entries and leaves none in
        // front of the first.
        if (!out.empty()) out += ", ";
        out += entry;
    }
    // An empty path is shown as PostgreSQL's default, with the double quotes around $user as part
    // of the text.
    return out.empty() ? "\"$user\", public" : out;
}

std::string port_text(const Engine& engine) { return std::to_string(engine.listen_port); }

std::string statement_timeout_text(const Engine& engine) {
    // The lookup result is dereferenced without a test, so this name must stay known to
    // find_session_limit; the same holds for lock_timeout below.
    return session_limit_text(engine, *find_session_limit("statement_timeout"));
}

std::string lock_timeout_text(const Engine& engine) {
    return session_limit_text(engine, *find_session_limit("lock_timeout"));
}

std::string application_name_text(const Engine& engine) {
    // The statement being run carries the id of the session that asked, and that id picks the name
    // from the instance's shared session record.
    return engine.activity->sessions.application_name(engine.statement().asking_session);
}

std::string on_off(bool on) { return on ? "on" : "off"; }

std::string default_read_only_text(const Engine& engine) {
    // Holding the shared_ptr keeps the session's control record alive while the flag is read.
    const std::shared_ptr<SessionControl> session = asking_session_control(engine);
    // Without a control record the answer is "off". A relaxed load is enough because the flag is
    // read alone and no other data depends on its order.
    return on_off(session && session->default_read_only.load(std::memory_order_relaxed));
}

// The open transaction's mode, else the one the session's next transaction would have.
std::string transaction_read_only_text(const Engine& engine) {
    // Inside a transaction its own mode wins: one opened read-only shows "on" even while the
    // session default is "off".
    if (engine.transaction.in_transaction) return on_off(engine.transaction.read_only);
    return default_read_only_text(engine);
}

// server_version and server_version_num tell the same release: drivers parse the number and
// may show the text, which keeps the product's name after PostgreSQL's version.
constexpr std::array<ServerSetting, 43> kSettings = {{
    {"application_name", "", "string", "user", "Reporting and Logging / What to Log", "", "",
     &application_name_text},
    {"array_nulls", "on", "bool", "user", kCompat},
    {"backslash_quote", "safe_encoding", "enum", "user", kCompat},
    {"block_size", "8192", "integer", "internal", kPreset},
    {"bytea_output", "hex", "enum", "user", kStatement},
    {"client_encoding", "UTF8", "string", "user", kLocale},
    {"client_min_messages", "notice", "enum", "user", kStatement},
    {"cpu_tuple_cost", "0.01", "real", "user", kCosts},
    {"DateStyle", "ISO, MDY", "string", "user", kLocale, "", "", &date_style_setting_text},
    {"default_text_search_config", "pg_catalog.english", "string", "user", kLocale},
    {"default_transaction_isolation", "read committed", "enum", "user", kStatement},
    {"default_transaction_read_only", "off", "bool", "user", kStatement, "", "",
     &default_read_only_text},
    {"effective_cache_size", "4GB", "integer", "user", kCosts, "524288", "8kB"},
    {"enable_seqscan", "on", "bool", "user", "Query Tuning / Planner Method Configuration"},
    {"escape_string_warning", "on", "bool", "user", kCompat},
    {"extra_float_digits", "1", "integer", "user", kLocale},
    {"idle_in_transaction_session_timeout", "0", "integer", "user", kStatement, "0", "ms"},
    {"integer_datetimes", "on", "bool", "internal", kPreset},
    {"IntervalStyle", "postgres", "enum", "user", kLocale},
    {"lc_collate", "C.UTF-8", "string", "internal", kPreset},
    {"lc_ctype", "C.UTF-8", "string", "internal", kPreset},
    {"lc_messages", "C.UTF-8", "string", "superuser", kLocale},
    {"lc_monetary", "C.UTF-8", "string", "user", kLocale},
    {"lc_numeric", "C.UTF-8", "string", "user", kLocale},
    {"lc_time", "C.UTF-8", "string", "user", kLocale},
    {"lock_timeout", "0", "integer", "user", kStatement, "", "ms", &lock_timeout_text},
    {"log_statement", "none", "enum", "superuser", "Reporting and Logging / What to Log"},
    {"max_connections", "100", "integer", "postmaster", kConnection},
    {"max_identifier_length", "63", "integer", "internal", kPreset},
    {"max_index_keys", "32", "integer", "internal", kPreset},
    {"port", "", "integer", "postmaster", kConnection, "", "", &port_text},
    {"random_page_cost", "4", "real", "user", kCosts},
    {"search_path", "", "string", "user", kStatement, "", "", &search_path_text},
    {"server_encoding", "UTF8", "string", "internal", kPreset},
    {"server_version", "14.0 (QorKivDB 1.4.0)", "string", "internal", kPreset},
    {"server_version_num", "140000", "integer", "internal", kPreset},
    {"shared_buffers", "128MB", "integer", "postmaster", kMemory, "16384", "8kB"},
    {"standard_conforming_strings", "on", "bool", "user", kCompat},
    {"statement_timeout", "0", "integer", "user", kStatement, "", "ms", &statement_timeout_text},
    {"TimeZone", "", "string", "user", kLocale, "", "", &time_zone_text},
    {"transaction_isolation", "read committed", "enum", "user", kStatement},
    {"transaction_read_only", "off", "bool", "user", kStatement, "", "",
     &transaction_read_only_text},
    {"work_mem", "4MB", "integer", "user", kMemory, "4096", "kB"},
}};

// SHOW's spellings of settings whose names hold a blank.
struct Synonym {
    // Compared with the whole requested name in any case, so the blanks must match exactly.
    std::string_view written;
    // Must be the name of a kSettings entry, since it replaces the requested name before the table
    // is searched.
    std::string_view name;
};

// The size is written out and has to follow the list: a larger number would add empty entries that
// take part in the comparison.
constexpr std::array<Synonym, 2> kSynonyms = {{
    {"time zone", "TimeZone"},
    {"transaction isolation level", "transaction_isolation"},
}};

}  // namespace

// The span views constant static storage, so callers may keep it, and its order is also the row
// order of pg_settings_rows.
std::span<const ServerSetting> server_settings() { return kSettings; }

// Works in two passes: a synonym is first rewritten to its table name, then the table is searched
// from the top. "time zone" becomes "TimeZone" and finds that entry, while "TIMEZONE" matches it
// directly. The pointer refers to static storage, so it stays valid and the caller must not free
// it.
const ServerSetting* find_server_setting(std::string_view name) {
    for (const Synonym& synonym : kSynonyms) {
        if (iequals_ascii(name, synonym.written)) name = synonym.name;
    }
    for (const ServerSetting& setting : kSettings) {
        if (iequals_ascii(name, setting.name)) return &setting;
    }
    // Callers passing a name from a statement have to test for null; execute_show uses it to move
    // on to its other answers.
    return nullptr;
}

std::string server_setting_text(const Engine& engine, const ServerSetting& setting) {
    // A live function takes precedence over the fixed text, so the "off" stored for
    // transaction_read_only is not what gets answered.
    return setting.live != nullptr ? setting.live(engine) : std::string(setting.shown);
}

// The name is quoted exactly as passed, so the caller chooses its case; execute_show lower-cases
// it first.
std::string unknown_setting_message(std::string_view name) {
    return "unrecognized configuration parameter \"" + std::string(name) + "\"";
}

// Builds one row per table entry, in table order. Both parameters belong to the view's signature;
// only the engine is used, for the live values.
QueryResult pg_settings_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const ServerSetting& s : kSettings) {
        std::string value = server_setting_text(engine, s);
        // The raw number replaces the readable text only here: work_mem shows "4MB" elsewhere but
        // 4096 with unit kB in this view, and shared_buffers' 128MB becomes 16384 units of 8kB.
        if (!s.setting.empty()) value = std::string(s.setting);
        // A setting without a unit gets a null cell, which a client can tell apart from an empty
        // string.
        const std::string unit = s.unit.empty() ? null_cell() : std::string(s.unit);
        // The 17 cells are matched by position to the 17 columns listed below, so a change to one
        // list needs the same change in the other. The value goes in three times, as setting,
        // boot_val and reset_val.
        rows.push_back({std::string(s.name), value, unit, std::string(s.category), null_cell(),
                        null_cell(), std::string(s.context), std::string(s.vartype), "default",
                        null_cell(), null_cell(), null_cell(), value, value, null_cell(),
                        null_cell(), "f"});
    }
    return relation(
        {text_col("name"), text_col("setting"), text_col("unit"), text_col("category"),
         text_col("short_desc"), text_col("extra_desc"), text_col("context"), text_col("vartype"),
         text_col("source"), text_col("min_val"), text_col("max_val"), array_col("enumvals", 1009),
         text_col("boot_val"), text_col("reset_val"), text_col("sourcefile"),
         int4_col("sourceline"), bool_col("pending_restart")},
        std::move(rows));
}

}  // namespace kivdb
