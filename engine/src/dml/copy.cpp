// COPY: not built yet; each statement is refused as unsupported.
#include "dml/dml_handlers.h"
#include "lib/statement.h"

namespace kivdb {

QueryResult copy_to(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult copy_from(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
