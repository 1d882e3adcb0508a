// Byte-string views shared by the digest, MAC and encoding helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kivdb {

using ByteView = std::span<const std::uint8_t>;

// Views text as the bytes it holds (UTF-8 exactly as stored, no terminator).
inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace kivdb
