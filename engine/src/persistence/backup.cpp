// BACKUP and RESTORE DATABASE: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "persistence/persistence_handlers.h"

namespace kivdb {

QueryResult backup_database(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult restore_database(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
