// PostgreSQL's binary array format (what pgjdbc's setArray sends, and reads back once a statement
// is prepared): a parameter read into the array text a statement carries ({1,2,NULL},
// {{a,b},{c,d}}, [0:1]={x,y}), and an array cell written from that text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qorkiv {

// The array text of a binary array parameter of type `array_oid` (int4[] is 1007): Int32
// dimension count (0 to 6), Int32 has-NULL flag, Int32 element type OID (the array type's own
// element type), then per dimension Int32 length and Int32 lower bound, then each element as
// Int32 length (-1 for NULL) and its bytes in the element type's binary format. Fails on a
// short or overlong value, another element type, more than six dimensions, negative lengths
// and elements whose bytes do not read as their type.
kivdb::Result<std::string> decode_binary_array(std::string_view bytes, std::int32_t array_oid);

// Appends the cell's length and its array in that format, each element in its type's binary
// format; a text that is no array gives the empty array.
void append_binary_array_cell(std::string& out, std::string_view cell, std::int32_t array_oid);

}  // namespace qorkiv
