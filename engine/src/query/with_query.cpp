// WITH queries: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "query/query_handlers.h"

namespace kivdb {

QueryResult execute_with_query(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
