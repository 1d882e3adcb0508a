// CREATE SCHEMA and DROP SCHEMA. Both are logged (inside a transaction they wait for its
// COMMIT, as the schema list is part of what ROLLBACK restores), and the list is re-logged over
// checkpoints, so schemas last like the tables in them. DROP SCHEMA ... CASCADE drops its
// tables through the ordinary, logged DROP TABLE.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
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

// A name word: double quotes removed at both ends, lower-cased.
std::string schema_name(std::string_view word) {
    return to_lower_ascii(strip_enclosing(word, '"'));
}

SchemaDef* find_schema(Engine& engine, std::string_view name) {
    for (SchemaDef& schema : engine.schemas) {
        if (schema.name == name) return &schema;
    }
    return nullptr;
}

// The owner: the first word after the first "AUTHORIZATION ", lower-cased; "admin" without one.
std::string schema_owner(std::string_view text, std::string_view upper) {
    const std::size_t at = upper.find("AUTHORIZATION ");
    if (at == std::string_view::npos) return "admin";
    const std::string_view word = first_word(trim(text.substr(at + 14)));
    return word.empty() ? "admin" : to_lower_ascii(word);
}

// The statement that creates the schema again, read back to the same name and owner (a name
// ending in AUTHORIZATION is itself read as the clause's keyword).
std::string create_statement(const SchemaDef& schema) {
    const bool keyword_name = to_upper_ascii(schema.name).ends_with("AUTHORIZATION");
    return "CREATE SCHEMA " + schema.name + (keyword_name ? " " : " AUTHORIZATION ") + schema.owner;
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
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string_view> words =
        plain_words(text.substr(std::min<std::size_t>(14, text.size())));
    if (words.empty()) return QueryResult::error("CREATE SCHEMA: missing name");
    SchemaDef schema{schema_name(words[0]), schema_owner(text, upper), {}};
    if (schema.name.empty()) return QueryResult::error("CREATE SCHEMA: missing name");
    if (find_schema(engine, schema.name) != nullptr) {
        return QueryResult::error("Schema '" + schema.name + "' already exists", "42P06");
    }
    if (const std::size_t marker = upper.find(kTablesMarker);
        engine.replaying_log && marker != std::string::npos) {
        for (std::string_view table : plain_words(text.substr(marker + kTablesMarker.size()))) {
            schema.tables.emplace_back(table);
        }
    }
    if (Status logged = record_statement(engine, create_statement(schema), true); !logged) {
        return log_refusal(logged.error());
    }
    engine.schemas.push_back(std::move(schema));
    return QueryResult::command("CREATE SCHEMA");
}

QueryResult drop_schema(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const bool cascade = contains(upper, "CASCADE");
    const bool if_exists = contains(upper, "IF EXISTS");
    const std::vector<std::string_view> words =
        plain_words(text.substr(std::min<std::size_t>(12, text.size())));
    const std::size_t at = if_exists ? 2 : 0;
    if (words.size() <= at) return QueryResult::error("DROP SCHEMA: missing name");
    const std::string name = schema_name(words[at]);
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
    if (Status logged = record_statement(engine, "DROP SCHEMA " + name + " CASCADE", true);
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
            for (const std::string& table : schema.tables) text += table + " ";
            text.pop_back();
        }
        texts.push_back(std::move(text));
    }
}

}  // namespace kivdb
