// Row-level security policies: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult enable_row_level_security(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_policy(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_policy(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_dbms_rls(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
