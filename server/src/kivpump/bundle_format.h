// KIVBUNDLE: rows for one table in a compact big-endian byte format, turned into one INSERT.
//
// Header (28 bytes): "KIVB" | version u16 (1) | flags u16 (0x0004: schema section present) |
// row count u32 | table-name hash u32 | table-name length u16 | column count u16 | reserved u32 |
// CRC-32 of the data section u32. Then the table name, one schema entry per column (type u8, not
// read | name length u16 | name) and the data section: row count x column count values, each a
// u32 length and that many bytes of text, 0xFFFFFFFF standing for NULL. docs/kivpump_format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qorkiv {

inline constexpr std::size_t kBundleHeaderBytes = 28;

// Whether a payload or a query text is a bundle rather than statement text.
bool is_bundle(std::string_view bytes);

// The rows of a bundle as the statement that stores them.
struct BundleInsert {
    std::uint32_t rows = 0;
    // "INSERT INTO "t" ("a", "b") VALUES (...), (...)"; empty when the bundle holds no row.
    std::string sql;
};

// Checks the whole bundle (header, names, schema, CRC of a non-empty data section, every value)
// and builds its INSERT; the error is the bundle's own error text ("Bundle too short (< 28
// bytes)", "Invalid KIVB magic", "Unsupported bundle version", "Checksum mismatch", "Bundle
// missing required schema section" or "Bundle parse error: ..."). One statement, so the engine
// stores all of the rows or none.
kivdb::Result<BundleInsert> bundle_to_insert(std::string_view bytes);

}  // namespace qorkiv
