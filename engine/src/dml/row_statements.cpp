// INSERT, UPDATE, DELETE and MERGE: not built yet; each statement is refused as unsupported.
#include "dml/dml_handlers.h"
#include "lib/statement.h"

namespace kivdb {

QueryResult insert_via_view(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult update_via_view(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult delete_via_view(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_merge(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
