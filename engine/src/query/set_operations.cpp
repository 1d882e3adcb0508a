// UNION, INTERSECT and EXCEPT: not built yet; no operator is found, so every SELECT goes to
// the plain SELECT executor.
#include "core/statement.h"
#include "query/query_handlers.h"

namespace kivdb {

std::optional<SetOperation> find_set_operation(std::string_view /*text*/) { return std::nullopt; }

QueryResult execute_set_operation(Engine& /*engine*/, std::string_view text,
                                  SetOperation /*operation*/) {
    return unsupported_statement(text);
}

}  // namespace kivdb
