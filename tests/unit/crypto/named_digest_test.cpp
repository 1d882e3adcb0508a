// Digests and HMACs by name against published vectors (FIPS 180-4, RFC 1321, RFC 2202,
// RFC 4231).
#include "crypto/named_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "hex_test_util.h"

namespace kivdb::test {

// Looks up a hash function by its text name, runs it or its HMAC, and compares the hex output with
// published values. The lookup returns an optional kind, and that kind is what the digest and HMAC
// calls take. The tests cover the lookup itself, one long input for six algorithms, and HMAC keys
// on both sides of the block size. Names are written in lower case in the tables, while the lookup
// test covers other spellings.
std::string digest_hex(const char* name, std::string_view data) {
    const auto kind = digest_kind_by_name(name);
    EXPECT_TRUE(kind.has_value()) << name;
    return to_hex(as_bytes(named_digest(*kind, as_bytes(data))));
}

TEST(NamedDigest, NamesInAnyCaseAndNothingElse) {
    EXPECT_EQ(digest_kind_by_name("SHA256"), DigestKind::kSha256);
    EXPECT_EQ(digest_kind_by_name("Md5"), DigestKind::kMd5);
    // An unknown name gives an empty optional, not a default algorithm, so callers have to test
    // the result before using it.
    EXPECT_FALSE(digest_kind_by_name("sha3"));
    EXPECT_FALSE(digest_kind_by_name("fnv"));
    EXPECT_FALSE(digest_kind_by_name(""));
}

TEST(NamedDigest, MillionLetterA) {
    // A million bytes is exactly 15625 blocks of 64, so for MD5, SHA-1, SHA-224 and SHA-256 the
    // padding forms a block of its own. With 128-byte blocks it is 7812 and a half, so SHA-384 and
    // SHA-512 pad inside the last block.
    const std::string million(1000000, 'a');
    struct Case {
        const char* name;
        const char* hex;
    };
    const Case cases[] = {
        {"md5", "7707d6ae4e027c70eea2a935c2296f21"},
        {"sha1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"sha224", "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {"sha256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha384",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b"
         "07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"sha512",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_hex(c.name, million), c.hex) << c.name;
    EXPECT_EQ(digest_hex("md5", ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digest_hex("md5", "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(NamedDigest, HmacVectors) {
    const std::string key_0b_16(16, '\x0b');
    const std::string key_0b_20(20, '\x0b');
    // 131 bytes exceed both the 64-byte block of SHA-256 and the 128-byte block of SHA-512, so one
    // key tests the hashing of long keys for both.
    const std::string key_aa_131(131, '\xaa');
    const std::string long_key_data = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string jefe_data = "what do ya want for nothing?";
    struct Case {
        const char* name;
        // Only a reference is kept, so the key must outlive the table. The named strings do, and
        // the temporary "Jefe" has its life extended because it is bound inside the braces of the
        // array's initialiser.
        const std::string& key;
        std::string_view data;
        const char* hex;
    };
    const Case cases[] = {
        {"md5", key_0b_16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"md5", std::string("Jefe"), jefe_data, "750c783e6ab0b503eaa86e310a5db738"},
        {"sha1", key_0b_20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha224", key_0b_20, "Hi There",
         "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {"sha256", key_0b_20, "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha384", key_0b_20, "Hi There",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
         "faea9ea9076ede7f4af152e8b2fa9cb6"},
        {"sha512", key_0b_20, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"sha256", key_aa_131, long_key_data,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha512", key_aa_131, long_key_data,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
    for (const auto& c : cases) {
        const auto kind = digest_kind_by_name(c.name);
        // Stops the test on an unknown name before the empty optional would be dereferenced.
        ASSERT_TRUE(kind);
        EXPECT_EQ(to_hex(as_bytes(named_hmac(*kind, as_bytes(c.key), as_bytes(c.data)))), c.hex)
            << c.name << " " << c.data;
    }
}

}  // namespace kivdb::test
