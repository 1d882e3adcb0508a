// Invisible and unused columns: not built yet; each statement is refused as unsupported.
#include "lib/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult alter_column_visibility(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_table_unused_columns(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
