// Lower-case hexadecimal text for byte strings.
#pragma once

#include <string>

#include "crypto/bytes.h"

namespace kivdb {

// Two lower-case hex digits per byte, high nibble first.
std::string bytes_to_hex(ByteView bytes);

// The value of one hex digit (0-9, a-f, A-F), or -1.
int hex_digit_value(char c);

}  // namespace kivdb
