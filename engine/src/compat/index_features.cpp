// Full-text and vector indexes: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_fulltext_index(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_vector_index(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

// No vector index is kept yet, so there is never one to remove; none need exist.
QueryResult drop_vector_index(Engine& /*engine*/, std::string_view /*text*/) {
    return QueryResult::command("DROP VECTOR INDEX");
}

}  // namespace kivdb
