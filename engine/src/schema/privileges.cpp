// Privileges: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult grant_privilege(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult revoke_privilege(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
