// Sequences: not built yet; each statement is refused as unsupported.
#include "lib/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult create_sequence(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_sequence(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_sequence(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
