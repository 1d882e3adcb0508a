// Functions and procedures: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "plsql/plsql_handlers.h"

namespace kivdb {

QueryResult create_routine(Engine& /*engine*/, std::string_view text, bool /*is_function*/) {
    return unsupported_statement(text);
}

QueryResult drop_routine(Engine& /*engine*/, std::string_view text, bool /*is_function*/) {
    return unsupported_statement(text);
}

QueryResult parse_call(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
