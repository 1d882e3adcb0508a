// Databases: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult create_database_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_database_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult use_database_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult list_databases(Engine& /*engine*/) { return unsupported_statement("\\l"); }

}  // namespace kivdb
