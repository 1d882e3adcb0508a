// The stub listeners' replies byte for byte, and how much of a request each reads.
#include "stubs/stub_replies.h"

#include <gtest/gtest.h>

namespace qorkiv {
namespace {

// Takes ints so that zero bytes and values above 0x7F can be listed directly; a plain string
// literal would end at the first zero.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// Reads from the highest byte down, so 68 00 00 00 in hex gives 104. The cast to an unsigned byte
// prevents sign extension, and s must hold at least at + 4 bytes.
std::int32_t le32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return static_cast<std::int32_t>(v);
}

TEST(StubReplies, TnsAccept) {
    const std::string reply = kTnsStub.reply(std::string(8, '\0'));
    ASSERT_EQ(reply.size(), 44U);
    // The first two bytes are the big-endian packet length: 0x002C is 44, the 32 bytes before the
    // name plus its 12 characters.
    EXPECT_EQ(reply.substr(0, 5), bytes({0x00, 0x2C, 0x00, 0x00, 0x02}));
    EXPECT_EQ(reply.substr(8, 2), bytes({0x01, 0x39}));
    EXPECT_EQ(reply.substr(24, 8), std::string(8, '\0'));
    EXPECT_EQ(reply.substr(32), "VELTRA_KIVDB");
}

TEST(StubReplies, MongoReplyAnswersTheRequestId) {
    const struct {
        std::int32_t request;
        // The request id plus one, wrapping from the largest value to the smallest. That one is
        // written as a subtraction because 2147483648 does not fit an int.
        std::int32_t reply;
    } cases[] = {{7, 8}, {2147483647, -2147483647 - 1}, {-1, 0}};
    for (const auto& c : cases) {
        std::string header = bytes({16, 0, 0, 0});
        for (int i = 0; i < 4; ++i) header += static_cast<char>((c.request >> (8 * i)) & 0xFF);
        header += bytes({0, 0, 0, 0, 0xDD, 0x07, 0, 0});  // OP_MSG
        const std::string reply = kMongoStub.reply(header);
        ASSERT_EQ(reply.size(), 104U);
        EXPECT_EQ(le32(reply, 0), 104);
        EXPECT_EQ(le32(reply, 4), c.reply);
        EXPECT_EQ(le32(reply, 8), c.request);
        EXPECT_EQ(le32(reply, 12), 1);
        EXPECT_EQ(le32(reply, 32), 1);
        // The document starts at 36 and its length counts itself, so 36 + 68 reaches the reply's
        // end at 104.
        EXPECT_EQ(le32(reply, 36), 68);
    }
}

TEST(StubReplies, BsonDocumentElements) {
    std::string doc;
    bson_append_bool(doc, "ismaster", true);
    bson_append_double(doc, "ok", 1.0);
    bson_append_int32(doc, "maxWireVersion", 9);
    // The lengths are given explicitly because the literals contain zero bytes. The double 1.0 is
    // little-endian, so its F0 3F comes last.
    EXPECT_EQ(doc, std::string("\x08ismaster\0\x01", 11) +
                       bytes({0x01, 'o', 'k', 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) +
                       std::string("\x10maxWireVersion\0\x09\0\0\0", 20));
    const std::string reply = kMongoStub.reply(std::string(16, '\0'));
    EXPECT_EQ(reply.substr(40, 11), std::string("\x08ismaster\0\x01", 11));
    EXPECT_EQ(reply.back(), '\0');
}

TEST(StubReplies, TdsPrelogin) {
    const std::string reply = kTdsStub.reply(bytes({0x10, 0x01, 0x00, 0x90, 0, 0, 0, 0}));
    ASSERT_EQ(reply.size(), 47U);
    EXPECT_EQ(reply.substr(0, 8), bytes({0x04, 0x01, 0x00, 0x2F, 0, 0, 0, 0}));
    // Offsets count from the end of the 8-byte header: the list's end mark is at 25, six version
    // bytes follow, and the next value is at 32.
    EXPECT_EQ(reply.substr(8 + 25, 7), bytes({0xFF, 0x0F, 0x00, 0x07, 0xD0, 0x00, 0x00}));
    EXPECT_EQ(reply[8 + 32], '\x02');
}

// The rest is the announced length less the header: 0x012C is 300, less 8 is 292. A TNS length
// below the header gives 0 instead of wrapping. For Mongo a length under 16 gives no value, and
// one above 65536 gives 0.
TEST(StubReplies, RequestLengths) {
    EXPECT_EQ(kTnsStub.rest_length(bytes({0x01, 0x2C, 0, 0, 1, 0, 0, 0})), 292U);
    EXPECT_EQ(kTnsStub.rest_length(bytes({0x00, 0x04, 0, 0, 1, 0, 0, 0})), 0U);
    EXPECT_EQ(kTdsStub.rest_length(bytes({0x12, 0x01, 0x00, 0x2F, 0, 0, 0, 0})), 39U);
    const struct {
        std::int32_t length;
        std::optional<std::size_t> rest;
    } mongo[] = {{15, std::nullopt}, {-5, std::nullopt}, {16, 0},
                 {100, 84},          {65536, 65520},     {65537, 0}};
    for (const auto& c : mongo) {
        std::string header(16, '\0');
        for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((c.length >> (8 * i)) & 0xFF);
        EXPECT_EQ(kMongoStub.rest_length(header), c.rest) << c.length;
    }
}

}  // namespace
}  // namespace qorkiv
