// Object types and compound triggers: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "plsql/plsql_handlers.h"

namespace kivdb {

QueryResult create_type(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_type(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_compound_trigger(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
