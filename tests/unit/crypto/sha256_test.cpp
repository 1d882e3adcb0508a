// SHA-256 against FIPS 180-4 vectors and the padding boundaries.
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "hex_test_util.h"

namespace kivdb::test {

// Compares the SHA-256 code with fixed digests, then with itself across its different entry
// points. Fixed vectors and lengths around the block edge pin the one-shot functions, and the
// incremental hasher is then held to the one-shot result. The last test looks at the hex text
// itself and at hashing raw bytes against hashing a string.
TEST(Sha256, StandardVectors) {
    struct Case {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // The label is cut to 20 characters because one message is a million bytes long.
        EXPECT_EQ(sha256_hex(c.message), c.hex) << c.message.substr(0, 20);
        EXPECT_EQ(to_hex(sha256_digest(c.message)), c.hex);
    }
}

// 55 bytes fit the padding in one block, 56..63 need a second, 64 fill one exactly.
TEST(Sha256, PaddingBoundaries) {
    struct Case {
        std::size_t length;
        const char* hex;
    };
    // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 fits one block, 56
    // + 9 = 65 does not. 119 and 120 repeat that edge at the end of the second block.
    const Case cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_hex(std::string(c.length, 'a')), c.hex) << c.length;
    }
}

// Feeding the message in uneven pieces gives the one-shot digest.
TEST(Sha256, IncrementalMatchesOneShot) {
    const std::string message(200, 'q');
    // Splits 0 and 200 make one of the two updates empty; 63 and 65 leave a nearly full and a
    // nearly empty block to carry over, and 130 leaves two bytes after two whole blocks.
    for (std::size_t split : {0, 1, 63, 64, 65, 130, 200}) {
        Sha256 hasher;
        hasher.update(as_bytes(std::string_view(message).substr(0, split)));
        hasher.update(as_bytes(std::string_view(message).substr(split)));
        EXPECT_EQ(hasher.finish(), sha256_digest(message)) << split;
    }
}

TEST(Sha256, HexFormIsLowerCaseAndPadded) {
    const std::string hex = sha256_hex(std::string_view("abc"));
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_of("ABCDEF"), std::string::npos);
    Sha256Digest small{};
    small[0] = 0x05;
    // Byte 31 is the last one, so its digits stand at positions 62 and 63.
    small[31] = 0xab;
    EXPECT_EQ(digest_to_hex(small).substr(0, 2), "05");
    EXPECT_EQ(digest_to_hex(small).substr(62), "ab");
    // Multi-byte UTF-8 text is hashed as its bytes.
    const std::uint8_t cafe[] = {'c', 'a', 'f', 0xc3, 0xa9};
    EXPECT_EQ(sha256_digest(ByteView(cafe)), sha256_digest(std::string_view("caf\xc3\xa9")));
}

}  // namespace kivdb::test
