// The audit chain: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "persistence/persistence_handlers.h"

namespace kivdb {

QueryResult verify_audit_chain(Engine& /*engine*/) {
    return unsupported_statement("VERIFY AUDIT CHAIN");
}

}  // namespace kivdb
