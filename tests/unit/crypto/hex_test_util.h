// Hex helpers shared by the crypto unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"

namespace kivdb::test {

// Converts hex text to bytes and bytes to lower-case hex, so that tests can write vectors as text
// and compare results as strings.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    auto nibble = [](char c) {
        // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', which gives 5 + 10 = 15.
        return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

inline std::string to_hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace kivdb::test
