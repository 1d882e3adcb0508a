// CREATE SCHEMA and DROP SCHEMA. Both are logged (inside a transaction they wait for its
// COMMIT, as the schema list is part of what ROLLBACK restores), and the list is re-logged over
// checkpoints, so schemas last like the tables in them. DROP SCHEMA ... CASCADE drops its
// tables through the ordinary, logged DROP TABLE.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// Replay reads the tables filed under a re-logged schema from the words after this marker; the
// marker means nothing in a statement a client sends.
constexpr std::string_view kTablesMarker = " WITH TABLES ";

SchemaDef* find_schema(Engine& engine, std::string_view name) {
    for (SchemaDef& schema : engine.schemas) {
        if (schema.name == name) return &schema;
    }
    return nullptr;
}

// What CREATE SCHEMA [IF NOT EXISTS] [name] [AUTHORIZATION role] says: names read as
// PostgreSQL reads them (quoted: every byte kept; bare: lower-cased). Without a name the schema
// takes the role's; without AUTHORIZATION the owner is "admin".
struct CreateSchemaStatement {
    bool if_not_exists = false;
    std::string name;
    std::string owner = "admin";
};

CreateSchemaStatement parse_create_schema(std::string_view text, std::string_view masked) {
    CreateSchemaStatement out;
    std::size_t at = match_leading_words(masked, {"CREATE", "SCHEMA"}).value_or(masked.size());
    if (const auto past = match_leading_words(masked.substr(at), {"IF", "NOT", "EXISTS"})) {
        out.if_not_exists = true;
        at += *past;
    }
    const std::optional<std::size_t> authorization = find_word(masked, "AUTHORIZATION", at);
    const std::size_t name_end = authorization.value_or(text.size());
    if (const std::vector<std::string_view> words = split_words(text.substr(at, name_end - at));
        !words.empty()) {
        out.name = read_sql_name(words.front());
    }
    if (authorization) {
        const std::vector<std::string_view> words = split_words(text.substr(*authorization + 13));
        if (!words.empty()) out.owner = read_sql_name(words.front());
        if (out.name.empty()) out.name = out.owner;
    }
    return out;
}

// The statement that creates the schema again, read back to the same name and owner.
std::string create_statement(const SchemaDef& schema) {
    return "CREATE SCHEMA " + as_identifier(schema.name) + " AUTHORIZATION " +
           as_identifier(schema.owner);
}

// Drops the schema's tables of the current database, one logged DROP TABLE each.
std::optional<QueryResult> drop_schema_tables(Engine& engine,
                                              const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
        if (!find_table_named(engine.store(), table)) continue;
        QueryResult dropped =
            run_nested_statement(engine, "DROP TABLE " + quoted_identifier(table));
        if (!dropped.ok) return dropped;
    }
    return std::nullopt;
}

}  // namespace

QueryResult create_schema(Engine& engine, std::string_view text) {
    const std::string masked = mask_upper(text);
    const std::size_t marker = masked.find(kTablesMarker);
    const bool tables_listed = engine.replaying_log && marker != std::string::npos;
    const std::string_view head = tables_listed ? text.substr(0, marker) : text;
    const CreateSchemaStatement statement =
        parse_create_schema(head, std::string_view(masked).substr(0, head.size()));
    SchemaDef schema{statement.name, statement.owner, {}};
    if (schema.name.empty()) return QueryResult::error("CREATE SCHEMA: missing name");
    if (find_schema(engine, schema.name) != nullptr) {
        if (statement.if_not_exists) return QueryResult::command("CREATE SCHEMA");
        return QueryResult::error("Schema '" + schema.name + "' already exists", "42P06");
    }
    if (tables_listed) {
        for (std::string_view table : split_words(text.substr(marker + kTablesMarker.size()))) {
            schema.tables.push_back(unquote_name(table));
        }
    }
    if (Status logged = record_statement(engine, create_statement(schema), true); !logged) {
        return log_refusal(logged.error());
    }
    engine.schemas.push_back(std::move(schema));
    return QueryResult::command("CREATE SCHEMA");
}

QueryResult drop_schema(Engine& engine, std::string_view text) {
    const std::string masked = mask_upper(text);
    const bool cascade = find_word(masked, "CASCADE").has_value();
    const bool if_exists = find_word(masked, "IF EXISTS").has_value();
    const std::vector<std::string_view> words =
        split_words(text.substr(std::min<std::size_t>(12, text.size())));
    const std::size_t at = if_exists ? 2 : 0;
    if (words.size() <= at) return QueryResult::error("DROP SCHEMA: missing name");
    const std::string name = read_sql_name(words[at]);
    if (name == "public") return QueryResult::error("Cannot drop 'public' schema");
    SchemaDef* schema = find_schema(engine, name);
    if (schema == nullptr) {
        if (if_exists) return QueryResult::command("DROP SCHEMA");
        return QueryResult::error("Schema '" + name + "' not found", "3F000");
    }
    if (!schema->tables.empty() && !cascade) {
        return QueryResult::error("Schema '" + name + "' has tables — use CASCADE", "2BP01");
    }
    const std::vector<std::string> tables = schema->tables;
    if (std::optional<QueryResult> failed = drop_schema_tables(engine, tables))
        return std::move(*failed);
    if (Status logged =
            record_statement(engine, "DROP SCHEMA " + as_identifier(name) + " CASCADE", true);
        !logged) {
        return log_refusal(logged.error());
    }
    std::erase_if(engine.schemas, [&](const SchemaDef& s) { return s.name == name; });
    if (engine.current_schema == name) engine.current_schema = "public";
    return QueryResult::command("DROP SCHEMA");
}

void relog_schemas(const Engine& engine, std::vector<std::string>& texts) {
    for (const SchemaDef& schema : engine.schemas) {
        if (schema.name == "public") continue;
        std::string text = create_statement(schema);
        if (!schema.tables.empty()) {
            text += kTablesMarker;
            for (const std::string& table : schema.tables) text += quoted_identifier(table) + " ";
            text.pop_back();
        }
        texts.push_back(std::move(text));
    }
}

}  // namespace kivdb
