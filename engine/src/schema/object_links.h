// What a relation takes with it when it goes: its descriptions (COMMENT ON) and the sequences
// its columns own (ALTER SEQUENCE … OWNED BY). Kept by name in the Engine (schema/ownership.cpp).
#pragma once

#include <string_view>

namespace kivdb {

class Engine;

// Removes the descriptions of the relation (any kind) and of its columns.
void forget_comments(Engine& engine, std::string_view relation);

// DROP TABLE: the descriptions go, and so do the sequences owned by the table's columns.
void forget_table_links(Engine& engine, std::string_view table);

}  // namespace kivdb
