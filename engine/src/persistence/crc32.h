// CRC-32 (IEEE 802.3, as zlib computes it): the one checksum of every durable and wire format.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivdb {

// Reflected polynomial 0xEDB88320, preset and final XOR 0xFFFFFFFF. Thread-safe, never fails.
std::uint32_t wal_crc32(std::string_view bytes);

// Continues a checksum over further bytes: wal_crc32(a + b) == crc32_extend(wal_crc32(a), b).
std::uint32_t crc32_extend(std::uint32_t crc, std::string_view bytes);

}  // namespace kivdb
