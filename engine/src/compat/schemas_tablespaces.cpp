// Schemas and tablespaces: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_schema(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_schema(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_tablespace(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_tablespace(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_tablespace(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
