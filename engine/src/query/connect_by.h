// The shape of a CONNECT BY query without walking it: the source it reads and the select list
// over that source's columns and LEVEL, so that a Describe can tell its columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/relation.h"
#include "query/select_parse.h"

namespace kivdb {

struct HierarchyShape {
    std::string from;               // the FROM source as written
    std::vector<SelectItem> items;  // the select list, LEVEL added as the rows show it
};

// nullopt when the text is no well-formed CONNECT BY query.
std::optional<HierarchyShape> connect_by_shape(std::string_view text);

// The relation the select list reads, without rows: `source`'s columns, then LEVEL.
Relation hierarchy_columns(const Relation& source);

}  // namespace kivdb
