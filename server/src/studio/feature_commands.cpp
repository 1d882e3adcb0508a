// The console's feature commands.
#include "studio/feature_commands.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text_util.h"
#include "pg/script_splitter.h"
#include "studio/console_client.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

enum class FieldKind : std::uint8_t {
    Identifier,  // ASCII letters, digits and '_', written bare
    Name,        // a name as the engine keeps it, written double-quoted
    Literal,     // a quoted SQL literal
    Number,      // digits, '-' and '.', written bare
    Host,        // a host name or address: ASCII letters, digits, '.', '-' and '_', written bare
    Statement,   // the whole statement, as the field holds it
    Stored,      // the name of a stored object, exactly as typed: written double-quoted
};

// A Stored field's object kind (for the refusal) and the statement listing the stored names of
// that kind in its first column: a typed name that is none of them is refused, naming it, and
// nothing runs.
struct NameList {
    std::string_view kind;
    std::string_view sql;
};

struct CommandField {
    std::string_view name;
    FieldKind kind;
    NameList names{};
};

constexpr NameList kEditions{"edition", "SELECT edition_name FROM dba_editions"};
constexpr NameList kTables{"table", "SELECT tablename FROM pg_tables"};

// `sql` names each field as {field}; fields are read and checked in the order listed.
struct FeatureCommand {
    std::string_view target;
    std::string_view sql;
    std::array<CommandField, 3> fields{};
};

using enum FieldKind;

constexpr FeatureCommand kCommands[] = {
    {"/api/pdb/create",
     "CREATE PLUGGABLE DATABASE {name} ADMIN USER {admin_user} IDENTIFIED BY {password}",
     {{{"name", Identifier}, {"admin_user", Identifier}, {"password", Identifier}}}},
    {"/api/pdb/open", "ALTER PLUGGABLE DATABASE {name} OPEN", {{{"name", Identifier}}}},
    {"/api/pdb/close", "ALTER PLUGGABLE DATABASE {name} CLOSE", {{{"name", Identifier}}}},
    {"/api/pdb/drop",
     "DROP PLUGGABLE DATABASE {name} INCLUDING DATAFILES",
     {{{"name", Identifier}}}},
    {"/api/pdb/clone",
     "CREATE PLUGGABLE DATABASE {target} FROM {source}",
     {{{"target", Identifier}, {"source", Identifier}}}},
    {"/api/pdb/plug",
     "CREATE PLUGGABLE DATABASE {name} USING {path}",
     {{{"name", Identifier}, {"path", Literal}}}},
    {"/api/pdb/unplug",
     "ALTER PLUGGABLE DATABASE {name} UNPLUG INTO {path}",
     {{{"name", Identifier}, {"path", Literal}}}},
    {"/api/replication/create", "CREATE REPLICATION GROUP {name}", {{{"name", Identifier}}}},
    {"/api/replication/start", "ALTER REPLICATION GROUP {name} START", {{{"name", Identifier}}}},
    {"/api/replication/stop", "ALTER REPLICATION GROUP {name} STOP", {{{"name", Identifier}}}},
    {"/api/replication/replay", "ALTER REPLICATION GROUP {name} REPLAY", {{{"name", Identifier}}}},
    {"/api/replication/drop", "DROP REPLICATION GROUP {name}", {{{"name", Identifier}}}},
    {"/api/datapump/export-table",
     "CALL DBMS_DATAPUMP.EXPORT_TABLE({table})",
     {{{"table", Literal}}}},
    {"/api/datapump/export-schema",
     "CALL DBMS_DATAPUMP.EXPORT_SCHEMA({schema})",
     {{{"schema", Literal}}}},
    {"/api/datapump/export-database", "CALL DBMS_DATAPUMP.EXPORT_DATABASE()", {}},
    {"/api/datapump/import", "CALL DBMS_DATAPUMP.IMPORT({path})", {{{"path", Literal}}}},
    {"/api/resource-manager/plan",
     "CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN({name})",
     {{{"name", Literal}}}},
    {"/api/resource-manager/group",
     "CALL DBMS_RESOURCE_MANAGER.CREATE_CONSUMER_GROUP({name})",
     {{{"name", Literal}}}},
    {"/api/resource-manager/mapping",
     "CALL DBMS_RESOURCE_MANAGER.SET_CONSUMER_GROUP_MAPPING({user}, {group})",
     {{{"user", Literal}, {"group", Literal}}}},
    {"/api/resource-manager/kill", "ALTER SYSTEM KILL SESSION {sid}", {{{"sid", Literal}}}},
    {"/api/broker/kill-session", "ALTER SYSTEM KILL SESSION {sid}", {{{"sid", Literal}}}},
    {"/api/queues/create",
     "CALL DBMS_AQADM.CREATE_QUEUE_TABLE({name}, 'RAW')",
     {{{"name", Literal}}}},
    {"/api/queues/create-queue",
     "CALL DBMS_AQADM.CREATE_QUEUE({name}, {queue_table})",
     {{{"name", Literal}, {"queue_table", Literal}}}},
    {"/api/queues/start", "CALL DBMS_AQADM.START_QUEUE({name})", {{{"name", Literal}}}},
    {"/api/queues/stop", "CALL DBMS_AQADM.STOP_QUEUE({name})", {{{"name", Literal}}}},
    {"/api/queues/drop", "CALL DBMS_AQADM.DROP_QUEUE({name})", {{{"name", Literal}}}},
    {"/api/queues/enqueue",
     "CALL DBMS_AQ.ENQUEUE({queue}, {payload})",
     {{{"queue", Literal}, {"payload", Literal}}}},
    {"/api/queues/dequeue", "CALL DBMS_AQ.DEQUEUE({queue})", {{{"queue", Literal}}}},
    {"/api/scheduler/run-now", "RUN SCHEDULED JOB {name}", {{{"name", Name}}}},
    {"/api/scheduler/enable", "ALTER SCHEDULED JOB {name} ENABLE", {{{"name", Name}}}},
    {"/api/scheduler/disable", "ALTER SCHEDULED JOB {name} DISABLE", {{{"name", Name}}}},
    {"/api/inmemory/enable", "ALTER TABLE {table} INMEMORY", {{{"table", Stored, kTables}}}},
    {"/api/inmemory/disable", "ALTER TABLE {table} NO INMEMORY", {{{"table", Stored, kTables}}}},
    {"/api/inmemory/repopulate",
     "ALTER TABLE {table} INMEMORY REPOPULATE",
     {{{"table", Stored, kTables}}}},
    // The screen names a table: it is REST-enabled as an object, which must exist.
    {"/api/autorest/enable",
     "CALL ORDS.ENABLE_OBJECT(p_object => {table})",
     {{{"table", Literal}}}},
    {"/api/autorest/disable", "CALL ORDS.DISABLE_SCHEMA({table})", {{{"table", Literal}}}},
    // An edition is made and dropped under the name typed, capitals and blanks included.
    {"/api/editions/create", "CREATE EDITION {name}", {{{"name", Name}}}},
    {"/api/editions/drop", "DROP EDITION {name}", {{{"name", Stored, kEditions}}}},
    {"/api/editions/set-default",
     "ALTER DATABASE DEFAULT EDITION {name}",
     {{{"name", Identifier}}}},
    {"/api/plsql/compile", "ALTER PACKAGE {name} COMPILE", {{{"name", Identifier}}}},
    {"/api/plsql/drop", "DROP PACKAGE {name}", {{{"name", Identifier}}}},
    {"/api/spatial/create-index",
     "CREATE SPATIAL INDEX idx_{table}_geom ON {table} ({column})",
     {{{"table", Identifier}, {"column", Identifier}}}},
    {"/api/spatial/query",
     "SELECT SDO_WITHIN_DISTANCE(geom, {distance}) FROM {table}",
     {{{"distance", Number}, {"table", Identifier}}}},
    // The console's graph screen sends a whole statement, as the SQL editor does.
    {"/api/graph/query", "{query}", {{{"query", Statement}}}},
    {"/api/graph/shortest-path",
     "MATCH SHORTEST PATH (a)-[*]->(b) WHERE a.id={from} AND b.id={to}",
     {{{"from", Number}, {"to", Number}}}},
    {"/api/cluster/add-node",
     "ALTER CLUSTER ADD NODE '{host}:{port}'",
     {{{"host", Host}, {"port", Number}}}},
    // A node is named by the id the Nodes list shows, or by its address as added.
    {"/api/cluster/remove-node", "ALTER CLUSTER REMOVE NODE {node_id}", {{{"node_id", Literal}}}},
    {"/api/cluster/rebalance", "ALTER SYSTEM REBALANCE CLUSTER", {}},
};

constexpr std::string_view kUnknownAction = "SELECT 'unknown action' AS status";

const FeatureCommand* find_command(std::string_view target) {
    for (const FeatureCommand& command : kCommands) {
        if (command.target == target) return &command;
    }
    return nullptr;
}

// The first word is MATCH, in any letter case.
bool begins_with_match(std::string_view text) {
    text = kivdb::trim_start(text);
    if (!kivdb::istarts_with_ascii(text, "MATCH")) return false;
    if (text.size() == 5) return true;
    const char next = text[5];
    return !std::isalnum(static_cast<unsigned char>(next)) && next != '_' && next != '$' &&
           static_cast<unsigned char>(next) < 0x80;
}

bool is_host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// A node's host as it stands inside the statement's quotes: nothing there can end them.
kivdb::Result<std::string> host_value(std::string_view body, std::string_view key) {
    const kivdb::Result<std::string> host = required_body_field(body, key);
    if (!host) return host;
    if (host->empty()) return kivdb::Error{"Empty host"};
    if (host->size() > kMaxSqlIdentifierBytes || !std::ranges::all_of(*host, is_host_char)) {
        return kivdb::Error{"Invalid host '" + *host + "': letters, digits, '.', '-' and '_' only"};
    }
    return host;
}

kivdb::Result<std::string> field_value(std::string_view body, const CommandField& field) {
    switch (field.kind) {
        case Identifier:
            return sql_identifier_value(body, field.name);
        case Name:
        case Stored:
            return sql_name_value(body, field.name);
        case Literal:
            return sql_quoted_value(body, field.name);
        case Number:
            return sql_numeric_value(body, field.name);
        case Host:
            return host_value(body, field.name);
        case Statement:
            break;
    }
    const kivdb::Result<std::string> field_text = required_body_field(body, field.name);
    if (!field_text) return field_text;
    const std::string& statement = *field_text;
    if (statement.empty()) return kivdb::Error{"Empty graph query"};
    // The graph screen's text runs as it is: only a graph query, and only one, so it can change
    // nothing else.
    if (!begins_with_match(statement)) return kivdb::Error{"graph query must begin with MATCH"};
    if (split_sql_script(statement).size() != 1) {
        return kivdb::Error{"graph query must be one statement"};
    }
    return statement;
}

// The template with every {name} replaced by its value. Values are substituted in one pass
// over the template, so a value is never read as a placeholder.
std::string substitute(std::string_view sql, const FeatureCommand& command,
                       const std::array<std::string, 3>& values) {
    std::string out;
    std::size_t pos = 0;
    while (pos < sql.size()) {
        bool replaced = false;
        if (sql[pos] == '{') {
            for (std::size_t i = 0; i < command.fields.size() && !command.fields[i].name.empty();
                 ++i) {
                const std::string placeholder = "{" + std::string(command.fields[i].name) + "}";
                if (sql.substr(pos).starts_with(placeholder)) {
                    out += values[i];
                    pos += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += sql[pos++];
    }
    return out;
}

// The refusal of a Stored field whose value is no stored name of its kind (compared exactly, so
// a look-alike differing in case or blanks is never worked on); nothing when all are stored.
std::optional<std::string> unknown_stored_name(const StudioRequest& request, StudioContext& context,
                                               const FeatureCommand& command) {
    for (const CommandField& field : command.fields) {
        if (field.kind != Stored) continue;
        const kivdb::Result<std::string> field_text = required_body_field(request.body, field.name);
        const std::string typed = field_text ? *field_text : std::string();
        const ConsoleStatements listed =
            run_console_statement(context, request.peer, field.names.sql);
        if (listed.outcome.failure == ConsoleFailure::Lock) {
            return console_failure_reply(listed.outcome);
        }
        const bool stored = std::ranges::any_of(listed.last.rows, [&](const kivdb::ResultRow& row) {
            return !row.empty() && row[0] == typed;
        });
        if (!stored) {
            return json_reply(
                400, R"({"ok":false,"error":)" +
                         studio_json_quote("No " + std::string(field.names.kind) + " is named " +
                                           typed + ": nothing changed") +
                         "}");
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_feature_command(std::string_view target) { return find_command(target) != nullptr; }

std::vector<std::string_view> feature_command_targets() {
    std::vector<std::string_view> targets;
    for (const FeatureCommand& command : kCommands) targets.push_back(command.target);
    return targets;
}

kivdb::Result<std::string> translate_feature_command(std::string_view target,
                                                     std::string_view body) {
    const FeatureCommand* command = find_command(target);
    if (command == nullptr) return std::string(kUnknownAction);
    std::array<std::string, 3> values;
    for (std::size_t i = 0; i < command->fields.size() && !command->fields[i].name.empty(); ++i) {
        kivdb::Result<std::string> value = field_value(body, command->fields[i]);
        if (!value) return kivdb::Error{value.error()};
        values[i] = std::move(*value);
    }
    return substitute(command->sql, *command, values);
}

std::string studio_feature_command(const StudioRequest& request, StudioContext& context) {
    const kivdb::Result<std::string> sql = translate_feature_command(request.target, request.body);
    if (!sql) {
        return json_reply(400, R"({"ok":false,"error":)" +
                                   studio_json_quote("Input validation failed: " + sql.error()) +
                                   "}");
    }
    const FeatureCommand* command = find_command(request.target);
    if (command != nullptr) {
        if (std::optional<std::string> refusal = unknown_stored_name(request, context, *command)) {
            return *refusal;
        }
    }
    const ConsoleStatements run = run_console_statement(context, request.peer, *sql);
    if (run.outcome.failure == ConsoleFailure::Lock) return console_failure_reply(run.outcome);
    if (!run.last.ok) {
        return json_reply(400,
                          R"({"ok":false,"error":)" + studio_json_quote(run.last.message) + "}");
    }
    return json_reply(200, R"({"ok":true,"message":)" + studio_json_quote(run.last.message) +
                               R"(,"affected":)" + std::to_string(run.last.affected) + "}");
}

}  // namespace qorkiv
