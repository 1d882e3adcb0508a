// Indexes: not built yet; each statement is refused as unsupported.
#include "lib/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult create_index(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_index(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_index_rebuild(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
