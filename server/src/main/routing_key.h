// The routing value of a statement: which ZEPHARINE worker runs it.
//
// Pure text operations, no lock and no state. A statement that names a table in one of four
// shapes ("UPDATE t", "SELECT ... FROM t", "INSERT INTO t", "DELETE FROM t") is routed by its
// table and, where it has one, a key value; any other statement by its whole text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

// The run of name bytes (letters, digits, '_', any non-ASCII byte) starting exactly at `start`,
// upper-cased; nothing when the run is empty or start is at or past the end.
std::optional<std::string> routing_identifier(std::string_view text, std::size_t start);

// The upper-cased table a statement names in one of the four shapes, or nothing.
std::optional<std::string> routing_table_name(std::string_view statement);

// The 16-bit routing value of a statement. Callers take it modulo their worker count.
std::uint16_t routing_hash(std::string_view statement);

}  // namespace qorkiv
