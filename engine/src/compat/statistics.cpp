// ANALYZE and DBMS_STATS: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult analyze_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult gather_table_stats(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult gather_schema_stats(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
