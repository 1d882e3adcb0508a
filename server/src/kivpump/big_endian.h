// Big-endian integer reads and writes shared by the channel's packets and the bundle format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorkiv {

// The caller has checked that the bytes at `at` are present.
inline std::uint16_t read_be16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

inline std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{read_be16(bytes, at)} << 16) | read_be16(bytes, at + 2);
}

inline void append_be16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

inline void append_be32(std::string& out, std::uint32_t value) {
    append_be16(out, static_cast<std::uint16_t>(value >> 16));
    append_be16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace qorkiv
