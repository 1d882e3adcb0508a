// DROP TABLE, TRUNCATE and VACUUM: not built yet; each statement is refused as unsupported.
#include "lib/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult drop_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult truncate_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult vacuum_tables(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
