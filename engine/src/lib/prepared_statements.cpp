// Prepared statements: not built yet; each statement is refused as unsupported.
#include "lib/prepared_statements.h"

#include "lib/statement.h"

namespace kivdb {

QueryResult prepare_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult execute_prepared(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult deallocate_prepared(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
