// ALTER TABLE: not built yet; each statement is refused as unsupported.
#include "lib/statement.h"
#include "schema/schema_handlers.h"

namespace kivdb {

QueryResult alter_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
