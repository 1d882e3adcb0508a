// Hexadecimal text of byte strings.
#include "crypto/hex.h"

namespace kivdb {

// Converts bytes to hex text through a digit table, and single hex digits of either case back to
// numbers.
std::string bytes_to_hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(2 * bytes.size(), '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i owns characters 2i and 2i + 1: 0xa5 at index 1 puts 'a' at 2 and '5' at 3.
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return hex;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace kivdb
