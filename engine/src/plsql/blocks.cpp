// Anonymous blocks: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "plsql/plsql_handlers.h"

namespace kivdb {

QueryResult exec_anonymous_block(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_do_block(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
