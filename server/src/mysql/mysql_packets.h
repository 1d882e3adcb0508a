// The MySQL client/server packets the door speaks (protocol 10, the 4.1 forms, text result
// sets): pure encoders and the handshake-response decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace qorkiv {

inline constexpr std::size_t kMysqlHeaderSize = 4;
// A payload of this length continues in the next packet; the door takes none that large.
inline constexpr std::uint32_t kMysqlMaxPayload = 0xFFFFFF;
inline constexpr std::size_t kMysqlScramblePart1 = 8;
inline constexpr std::size_t kMysqlScramblePart2 = 12;
inline constexpr std::size_t kMysqlScrambleSize = kMysqlScramblePart1 + kMysqlScramblePart2;

inline constexpr std::uint32_t kClientMultiStatements = 0x00010000;

inline constexpr std::uint16_t kStatusInTransaction = 0x0001;
inline constexpr std::uint16_t kStatusAutocommit = 0x0002;
inline constexpr std::uint16_t kStatusMoreResults = 0x0008;

enum class MysqlCommand : std::uint8_t { Quit = 1, InitDb = 2, Query = 3, Ping = 14 };

// Length-encoded integer and string.
void append_lenenc_int(std::string& out, std::uint64_t value);
void append_lenenc_string(std::string& out, std::string_view text);

// The payload length of a 4-byte packet header.
std::uint32_t packet_payload_length(std::string_view header);

// Appends a payload as packets (3-byte length, sequence id, bytes), split at 2^24 - 1 bytes;
// `sequence` advances past them.
void append_packet(std::string& out, std::uint8_t& sequence, std::string_view payload);

// The initial handshake's payload with the 20-byte scramble.
std::string handshake_payload(std::string_view scramble);

struct HandshakeResponse {
    std::uint32_t capabilities = 0;
    std::string user;
    std::string auth_response;
    std::optional<std::string> auth_plugin;  // when the client names one
};

// Decodes a HandshakeResponse41 payload; nullopt when it is not one (too short, no 4.1
// capability, a field running past the end).
std::optional<HandshakeResponse> decode_handshake_response(std::string_view payload);

std::string ok_payload(std::uint64_t affected, std::uint16_t status);
std::string err_payload(std::uint16_t code, std::string_view sql_state, std::string_view message);

// The packets of one statement's reply from sequence id `sequence` on (advanced past them): a
// text result set when the result has columns and rows flagged, an OK packet otherwise. SQL
// NULL goes out as 0xFB.
void append_result(std::string& out, std::uint8_t& sequence, const kivdb::QueryResult& result,
                   std::uint16_t status);

}  // namespace qorkiv
