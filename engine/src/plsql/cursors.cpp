// Cursors and dynamic SQL: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "plsql/plsql_handlers.h"

namespace kivdb {

QueryResult open_cursor_for(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult fetch_cursor_into(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_execute_immediate(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_dbms_sql(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
