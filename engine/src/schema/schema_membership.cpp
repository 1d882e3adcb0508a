// Which schema a table was created in.
#include "schema/schema_membership.h"

#include <algorithm>
#include <string>

#include "state/engine.h"

namespace kivdb {

namespace {

// Keeps the table names listed under each schema in engine.schemas in step as tables come, go and
// are renamed. missing_schema is the check to make before filing a table, because
// file_under_schema quietly does nothing when find_schema returns null. Forgetting and renaming
// walk every schema, since their callers pass a table name without its schema.
SchemaDef* find_schema(Engine& engine, std::string_view name) {
    for (SchemaDef& schema : engine.schemas) {
        if (schema.name == name) return &schema;
    }
    return nullptr;
}

}  // namespace

std::optional<QueryResult> missing_schema(const Engine& engine, std::string_view written) {
    if (written.empty() || engine.replaying_log) return std::nullopt;
    const bool known = std::any_of(engine.schemas.begin(), engine.schemas.end(),
                                   [&](const SchemaDef& schema) { return schema.name == written; });
    if (known) return std::nullopt;
    return QueryResult::error("schema \"" + std::string(written) + "\" does not exist", "3F000");
}

void file_under_schema(Engine& engine, std::string_view written, std::string_view table) {
    SchemaDef* schema = find_schema(engine, written.empty() ? engine.current_schema : written);
    if (schema != nullptr) schema->tables.emplace_back(table);
}

void forget_schema_table(Engine& engine, std::string_view table) {
    for (SchemaDef& schema : engine.schemas) {
        std::erase_if(schema.tables,
                      [&](const std::string& name) { return names_match(name, table); });
    }
}

void rename_schema_table(Engine& engine, std::string_view from, std::string_view to) {
    for (SchemaDef& schema : engine.schemas) {
        for (std::string& name : schema.tables) {
            // Each matching entry is overwritten in place, so the order of the list and the owning
            // schema stay as they were.
            if (names_match(name, from)) name = to;
        }
    }
}

}  // namespace kivdb
