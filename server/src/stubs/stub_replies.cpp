// The fixed replies of the stub listeners.
#include "stubs/stub_replies.h"

#include <bit>
#include <cstring>

namespace qorkiv {

namespace {

// Holds the byte-level side of three stub protocols, each a StubProtocol that pairs a header size
// with two functions. A session reads that many bytes, asks the first function how much more to
// read, then sends what the second returns. Only the MongoDB reply uses the request, echoing its
// id; the other two are constant. The header readers index without checking length, so they must
// be given a complete header.
constexpr std::size_t kMaxMongoRequest = 65536;

// Low byte first: 104 in 4 bytes becomes 68 00 00 00 in hex. At most 8 bytes, since a shift by 64
// is undefined.
void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Starts at the highest byte. The cast to uint8_t matters where char is signed: a byte of 0x80 or
// more would otherwise extend its sign over the upper bits.
std::uint32_t read_le32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

std::size_t read_be16(std::string_view bytes) {
    return (static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[0])) << 8) |
           static_cast<std::uint8_t>(bytes[1]);
}

void append_element_head(std::string& out, char type, std::string_view name) {
    out += type;
    out += name;
    out += '\0';
}

// The stated length includes the 8-byte header, so 58 leaves 50 to read. A length of 8 or less
// gives 0, not nullopt, and the client still gets its reply.
std::optional<std::size_t> rest_after_be16(std::size_t length) {
    return length > 8 ? length - 8 : 0;
}

std::optional<std::size_t> tns_rest(std::string_view header) {
    return rest_after_be16(read_be16(header.substr(0, 2)));
}

std::optional<std::size_t> tds_rest(std::string_view header) {
    // TDS states its length in bytes 2 and 3, where TNS uses bytes 0 and 1.
    return rest_after_be16(read_be16(header.substr(2, 2)));
}

std::optional<std::size_t> mongo_rest(std::string_view header) {
    // Read as signed, so a length with the top bit set turns negative and is refused by the next
    // test.
    const auto length = static_cast<std::int32_t>(read_le32(header));
    if (length < 16) return std::nullopt;
    // An oversized request is answered without reading its body; exactly 65536 is still read, as
    // 65520 more bytes.
    if (static_cast<std::size_t>(length) > kMaxMongoRequest) return 0;
    return static_cast<std::size_t>(length) - 16;
}

std::string tns_accept(std::string_view) {
    static constexpr unsigned char kHeader[] = {0x00, 0x2C, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                                0x01, 0x39, 0x01, 0x39, 0x00, 0x00, 0x08, 0x00,
                                                0xFF, 0xFF, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x20};
    std::string out(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    // 24 header bytes, 8 zeros and 12 of text make 44. The packet length sits in the constant
    // header, so the text cannot change size alone.
    out += std::string(8, '\0');
    out += "VELTRA_KIVDB";
    return out;
}

std::string mongo_reply(std::string_view header) {
    const std::uint32_t request_id = read_le32(header.substr(4, 4));
    std::string elements;
    bson_append_bool(elements, "ismaster", true);
    bson_append_double(elements, "ok", 1.0);
    bson_append_int32(elements, "maxWireVersion", 9);
    bson_append_int32(elements, "minWireVersion", 0);
    std::string document;
    // The length counts itself (4 bytes) and the closing zero (1). The four elements take 11 + 12
    // + 20 + 20 = 63 bytes, giving 68, and the whole message is 36 + 68 = 104.
    append_le(document, elements.size() + 5, 4);
    document += elements;
    document += '\0';

    std::string out;
    append_le(out, 36 + document.size(), 4);
    append_le(out, request_id + 1U, 4);  // wraps at 32 bits
    // Repeats the request's id so that the client can match the reply to its question.
    append_le(out, request_id, 4);
    append_le(out, 1, 4);  // OP_REPLY
    append_le(out, 0, 4);  // responseFlags
    append_le(out, 0, 8);  // cursorID
    append_le(out, 0, 4);  // startingFrom
    append_le(out, 1, 4);  // numberReturned
    return out + document;
}

std::string tds_prelogin(std::string_view) {
    static constexpr unsigned char kPacket[] = {
        0x04, 0x01, 0x00, 0x2F, 0x00, 0x00, 0x00, 0x00,  // header: tabular result, 47 bytes
        0x00, 0x00, 0x1A, 0x00, 0x06,                    // VERSION
        0x01, 0x00, 0x20, 0x00, 0x01,                    // ENCRYPTION
        0x02, 0x00, 0x21, 0x00, 0x01,                    // INSTOPT
        0x03, 0x00, 0x22, 0x00, 0x04,                    // THREADID
        0x04, 0x00, 0x26, 0x00, 0x01,                    // MARS
        0xFF,                                            // end of options
        0x0F, 0x00, 0x07, 0xD0, 0x00, 0x00,              // version 15.0.2000.0
        0x02,                                            // encryption not supported
        0x00,                                            // instance name: empty
        0x00, 0x00, 0x00, 0x00,                          // thread id
        0x00,                                            // MARS off
    };
    // The explicit size is needed because the packet contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(kPacket), sizeof kPacket);
}

}  // namespace

void bson_append_double(std::string& out, std::string_view name, double value) {
    append_element_head(out, 0x01, name);
    append_le(out, std::bit_cast<std::uint64_t>(value), 8);
}

void bson_append_int32(std::string& out, std::string_view name, std::int32_t value) {
    append_element_head(out, 0x10, name);
    // Negative values keep their two's complement bits: -1 goes out as four FF bytes.
    append_le(out, static_cast<std::uint32_t>(value), 4);
}

void bson_append_bool(std::string& out, std::string_view name, bool value) {
    append_element_head(out, 0x08, name);
    out += value ? '\x01' : '\0';
}

// The header size here must equal what the rest function subtracts, 8 for TNS and TDS and 16 for
// MongoDB, or the session would misjudge where the request ends.
const StubProtocol kTnsStub{"[TNS]", "tns", "Oracle TNS wire protocol", 8, tns_rest, tns_accept};
const StubProtocol kMongoStub{"[MONGO]", "mongo",    "MongoDB wire protocol",
                              16,        mongo_rest, mongo_reply};
const StubProtocol kTdsStub{"[TDS]", "tds",    "SQL Server TDS wire protocol",
                            8,       tds_rest, tds_prelogin};

}  // namespace qorkiv
