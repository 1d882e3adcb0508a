// Transaction words and savepoints: not built yet; each statement is refused as unsupported.
#include <string>

#include "dml/dml_handlers.h"
#include "lib/statement.h"

namespace kivdb {

QueryResult begin_transaction(Engine& /*engine*/) { return unsupported_statement("BEGIN"); }

QueryResult commit_transaction(Engine& /*engine*/) { return unsupported_statement("COMMIT"); }

QueryResult rollback_transaction(Engine& /*engine*/) { return unsupported_statement("ROLLBACK"); }

QueryResult create_savepoint(Engine& /*engine*/, std::string_view savepoint) {
    return unsupported_statement("SAVEPOINT " + std::string(savepoint));
}

QueryResult release_savepoint(Engine& /*engine*/, std::string_view savepoint) {
    return unsupported_statement("RELEASE SAVEPOINT " + std::string(savepoint));
}

QueryResult rollback_to_savepoint(Engine& /*engine*/, std::string_view savepoint) {
    return unsupported_statement("ROLLBACK TO SAVEPOINT " + std::string(savepoint));
}

}  // namespace kivdb
