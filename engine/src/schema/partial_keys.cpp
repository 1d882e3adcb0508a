// The predicate of a partial index record.
#include "schema/partial_keys.h"

#include "schema/index_statement.h"

namespace kivdb {

std::string_view index_predicate(const IndexDef& index) {
    if (!index.definition || !index.definition->starts_with(kPlainIndexPrefix)) return {};
    return split_index_definition(
               std::string_view(*index.definition).substr(kPlainIndexPrefix.size()))
        .predicate;
}

}  // namespace kivdb
