// High-availability and cluster statements: not built yet; each statement is refused as
// unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult cluster_role_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult escalate_anomaly(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
