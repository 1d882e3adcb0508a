// Channel datagrams and SACKs: every refusal of the decoder, the size limits, the SACK layout.
#include "kivpump/udp_packet.h"

#include <gtest/gtest.h>

#include "kivpump/big_endian.h"
#include "kivpump_fixtures.h"

namespace kivdb::test {
namespace {

using qorkiv::decode_udp_packet;

TEST(UdpPacket, DecodesSessionSequenceAndPayloadIgnoringTrailingBytes) {
    // The decoder takes the payload length from the header and looks for the CRC right behind the
    // payload, not at the end of the datagram. Bytes after it are neither checked nor handed on.
    const std::string bytes = udp_packet(0xA1B2C3D4, 7, "SELECT 1") + "tail";
    const auto packet = decode_udp_packet(bytes);
    ASSERT_TRUE(packet) << packet.error();
    EXPECT_EQ(packet->session_id, 0xA1B2C3D4u);
    EXPECT_EQ(packet->sequence, 7u);
    EXPECT_EQ(packet->payload, "SELECT 1");
    // The smallest packet: 20 bytes, an empty payload.
    const std::string smallest = udp_packet(1, 1, "");
    ASSERT_EQ(smallest.size(), 20u);
    const auto empty = decode_udp_packet(smallest);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.empty());
}

TEST(UdpPacket, RefusalsInTheirOrder) {
    const std::string good = udp_packet(1, 2, "INSERT");
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string bad_crc = good;
    // The header ends at byte 15, so byte 17 is the second character of the payload. Magic and
    // length stay valid, and the checksum alone can notice the change.
    bad_crc[17] ^= 1;
    // Length 9,197 with every byte present: too large comes before truncated and CRC.
    std::string oversize = udp_packet(1, 1, std::string(9197, 'a'));
    // A payload of 6 bytes makes a packet of 26, and this copy has 25. It is above the minimum of
    // 20, so it is refused as truncated, not as too short.
    std::string truncated = good.substr(0, good.size() - 1);
    // Nineteen bytes are one short of the smallest packet, while XXXX with 16 zero bytes is just
    // long enough to have its magic read. The packet with the altered first byte also no longer
    // fits its CRC, yet it is answered with bad magic because that check comes first.
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {good.substr(0, 19), "packet too short"},
        {"XXXX" + std::string(16, '\0'), "bad magic"},
        {bad_magic, "bad magic"},
        {oversize, "payload too large"},
        {truncated, "packet truncated"},
        {bad_crc, "CRC32 mismatch"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_udp_packet(c.bytes);
        ASSERT_FALSE(decoded) << c.error;
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(UdpPacket, LargestPayloadIsAccepted) {
    const std::string largest = udp_packet(1, 1, std::string(qorkiv::kMaxPayloadBytes, 'a'));
    // Ties the two limits together: the largest packet has to be the largest payload plus the 20
    // bytes around it.
    EXPECT_EQ(largest.size(), qorkiv::kMaxPacketBytes);
    EXPECT_TRUE(decode_udp_packet(largest));
}

TEST(SackPacket, LayoutWithErrorEntries) {
    // Two entries with the same sequence must both be kept, since one packet can hold several
    // failing statements.
    const std::string sack = qorkiv::build_sack_packet(9, 2, {{5, "bad"}, {5, "é"}});
    std::string expected = "SACK";
    qorkiv::append_be32(expected, 9);
    qorkiv::append_be32(expected, 2);
    qorkiv::append_be16(expected, 2);
    for (const std::string message : {"bad", "é"}) {
        qorkiv::append_be32(expected, 5);
        qorkiv::append_be16(expected, 1);
        // The length counts bytes, not characters: é takes two bytes in UTF-8 and is written as 2.
        qorkiv::append_be16(expected, static_cast<std::uint16_t>(message.size()));
        expected += message;
    }
    EXPECT_EQ(sack, expected);
    // With no errors, what remains is the magic, two 32-bit numbers and the 16-bit entry count: 4
    // + 4 + 4 + 2 = 14.
    EXPECT_EQ(qorkiv::build_sack_packet(0, 0, {}).size(), 14u);
}

TEST(SackPacket, LongMessageIsCutAtACharacterBoundary) {
    // 65,535 bytes would split the last two-byte character: the cut keeps 65,534.
    const std::string message = std::string(65534, 'a') + "é";
    const std::string sack = qorkiv::build_sack_packet(1, 0, {{1, message}});
    // The first entry starts after the 14-byte header, and its message length is 6 bytes further
    // in, behind the sequence and another 16-bit field.
    const std::uint16_t length = qorkiv::read_be16(sack, 14 + 6);
    EXPECT_EQ(length, 65534u);
    // The cut has to apply to the bytes as well as to the length field: 14 + 8 + 65,534 gives
    // 65,556, with nothing of the dropped character left at the end.
    EXPECT_EQ(sack.size(), 14u + 8u + length);
}

}  // namespace
}  // namespace kivdb::test
