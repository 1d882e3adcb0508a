// V$ views: not built yet; each statement is refused as unsupported.
#include "catalog_views/catalog_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult query_v_view(Engine& /*engine*/, std::string_view upper) {
    return unsupported_statement(upper);
}

}  // namespace kivdb
