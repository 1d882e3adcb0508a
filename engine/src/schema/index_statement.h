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
    bool unique = false;
    bool if_not_exists = false;
};

// Fails with "Bad CREATE INDEX syntax", "Missing ON clause in CREATE INDEX", "Missing column
// list in CREATE INDEX" or "No columns specified for index".
Result<CreateIndexStatement> parse_create_index(std::string_view text);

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
