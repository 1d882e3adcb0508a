// PostgreSQL's binary transfer formats for the types the engine hands out: reading parameters
// sent in binary into the text a statement carries, and writing result cells in binary from
// the engine's text forms (integers, floats, bool, DATE, TIMESTAMP, NUMERIC, UUID, BYTEA and the
// text types).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qorkiv {

// The text of a parameter value that arrived in binary format, by its declared type OID
// (0, unspecified, reads as text); an array of a known array type reads as its array text
// (pg/binary_array.h). Fails on a value of the wrong size for its type, malformed NUMERIC
// digits, a zero byte in text, and types without a binary reader here.
kivdb::Result<std::string> decode_binary_parameter(std::string_view bytes, std::int32_t oid);

// Whether cells of this type OID can be sent in binary; other columns stay in text format
// even when the client asks for binary.
bool binary_output_supported(std::int32_t oid);
// RowDescription's type size of a column sent in binary (-1: variable length).
std::int16_t binary_type_size(std::int32_t oid);
// Appends the cell's length and binary bytes, read from its engine text form. A text that does
// not read as its type gives the type's zero.
void append_binary_cell(std::string& out, std::string_view cell, std::int32_t oid);

}  // namespace qorkiv
