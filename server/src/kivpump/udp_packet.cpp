// Decoding of channel datagrams and encoding of their acknowledgements.
#include "kivpump/udp_packet.h"

#include <algorithm>
#include <limits>

#include "core/text_util.h"
#include "kivpump/big_endian.h"
#include "persistence/crc32.h"

namespace qorkiv {

namespace {

// Turns a received datagram into a UdpPacket and builds the SACK that answers one. Decoding checks
// size, magic, length and CRC before it hands out any field, and the payload stays a view into the
// caller's bytes. The SACK is a string of its own, appended field by field in wire order.
constexpr std::string_view kPacketMagic = "KIVP";
constexpr std::string_view kSackMagic = "SACK";
constexpr std::uint16_t kErrorStatus = 1;
constexpr std::size_t kMaxField16 = std::numeric_limits<std::uint16_t>::max();

}  // namespace

kivdb::Result<UdpPacket> decode_udp_packet(std::string_view bytes) {
    if (bytes.size() < kMinPacketBytes) return kivdb::Error{"packet too short"};
    if (bytes.substr(0, 4) != kPacketMagic) return kivdb::Error{"bad magic"};
    const std::size_t length = read_be16(bytes, 14);
    if (length > kMaxPayloadBytes) return kivdb::Error{"payload too large"};
    // The length is the sender's claim, so it is held against the real size before it serves as an
    // offset. A length of 5 puts the CRC at byte 21 and needs 25 bytes in all.
    if (kMinPacketBytes + length > bytes.size()) return kivdb::Error{"packet truncated"};
    const std::size_t crc_at = kPacketHeaderBytes + length;
    if (kivdb::wal_crc32(bytes.substr(0, crc_at)) != read_be32(bytes, crc_at)) {
        return kivdb::Error{"CRC32 mismatch"};
    }
    return UdpPacket{read_be32(bytes, 4), read_be32(bytes, 8),
                     bytes.substr(kPacketHeaderBytes, length)};
}

std::string build_sack_packet(std::uint32_t highest_sequence, std::uint32_t rows,
                              const std::vector<SackError>& errors) {
    const std::size_t count = std::min(errors.size(), kMaxField16);
    std::string out(kSackMagic);
    append_be32(out, highest_sequence);
    append_be32(out, rows);
    append_be16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Cut before its size is written, so the 16-bit length below matches the bytes that follow
        // it.
        const std::string_view message = kivdb::truncate_utf8(errors[i].message, kMaxField16);
        append_be32(out, errors[i].sequence);
        append_be16(out, kErrorStatus);
        append_be16(out, static_cast<std::uint16_t>(message.size()));
        out += message;
    }
    return out;
}

}  // namespace qorkiv
