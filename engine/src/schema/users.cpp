// Users and roles: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult create_user(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_user(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_user(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult list_users(Engine& /*engine*/) { return unsupported_statement("\\du"); }

}  // namespace kivdb
