// CREATE [UNIQUE | BITMAP] INDEX cut into its parts, without looking anything up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

struct CreateIndexStatement {
    std::string name;                // lower-cased
    std::string table;               // as written
    std::vector<std::string> items;  // trimmed, lower-cased: "a desc nulls last", "lower(name)"
    std::string predicate;           // WHERE of a partial index, as written; empty when none
    bool unique = false;
    bool if_not_exists = false;
    bool nulls_not_distinct = false;  // NULLS NOT DISTINCT after the item list
};

// Fails with "Bad CREATE INDEX syntax", "Missing ON clause in CREATE INDEX", "Missing column
// list in CREATE INDEX" or "No columns specified for index".
Result<CreateIndexStatement> parse_create_index(std::string_view text);

// The definition text an index record keeps after its prefix: the items joined by ",", then
// " WHERE " and the predicate of a partial index.
std::string index_definition_items(const std::vector<std::string>& items,
                                   std::string_view predicate);

// That text cut again: the items part and the predicate (empty when the index is not partial).
struct IndexDefinitionParts {
    std::string_view items;
    std::string_view predicate;
};
IndexDefinitionParts split_index_definition(std::string_view items_text);

// An item that names a column: ASC, DESC and NULLS FIRST/LAST removed. Nothing for an
// expression item (one holding "(").
std::optional<std::string> index_item_column(std::string_view item);

struct BitmapIndexStatement {
    std::string name;    // lower-cased, trimmed
    std::string table;   // lower-cased, trimmed
    std::string column;  // lower-cased text between the parentheses
};

// Fails with "BITMAP INDEX: missing ON" or "BITMAP INDEX: missing columns".
Result<BitmapIndexStatement> parse_bitmap_index(std::string_view text);

}  // namespace kivdb
