// The KIVPUMP channel's wire records: the datagram a client sends and the SACK it gets back.
//
// Packet (big-endian): "KIVP" | session id u32 | sequence u32 | reserved u16 | payload length
// u16 (at most 9,196) | payload | CRC-32 of everything before it. Bytes after the CRC are
// ignored. SACK: "SACK" | highest sequence u32 | rows u32 | error count u16 | entries, each
// sequence u32 | status u16 (1) | message length u16 | message. docs/kivpump_format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qorkiv {

inline constexpr std::size_t kPacketHeaderBytes = 16;
inline constexpr std::size_t kMinPacketBytes = kPacketHeaderBytes + 4;
inline constexpr std::size_t kMaxPayloadBytes = 9196;
inline constexpr std::size_t kMaxPacketBytes = kMinPacketBytes + kMaxPayloadBytes;
// Room for one datagram and a little more, so an oversize one is seen as such.
inline constexpr std::size_t kReceiveBufferBytes = 9280;

struct UdpPacket {
    std::uint32_t session_id = 0;
    std::uint32_t sequence = 0;
    std::string_view payload;  // points into the decoded bytes
};

// The packet in `bytes`, or one of "packet too short", "bad magic", "payload too large",
// "packet truncated", "CRC32 mismatch" (tested in that order).
kivdb::Result<UdpPacket> decode_udp_packet(std::string_view bytes);

struct SackError {
    std::uint32_t sequence = 0;
    std::string message;
};

// The SACK bytes. Messages longer than the 16-bit length field are cut at a character
// boundary; entries beyond 65,535 are left out, so the count always agrees with what follows.
std::string build_sack_packet(std::uint32_t highest_sequence, std::uint32_t rows,
                              const std::vector<SackError>& errors);

}  // namespace qorkiv
