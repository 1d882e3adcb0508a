// FLASHBACK TABLE ... TO TIMESTAMP: not built yet; refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult flashback_table_to_timestamp(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
