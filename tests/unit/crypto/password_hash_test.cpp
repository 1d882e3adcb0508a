// bcrypt and MD5-crypt known answers (OpenBSD's and PostgreSQL's crypt give the same), and
// the Blowfish initial state they start from.
#include <gtest/gtest.h>

#include "crypto/bcrypt.h"
#include "crypto/blowfish_initial_state.h"
#include "crypto/md5_crypt.h"

namespace kivdb::test {

// Checks the starting tables of Blowfish, then hashes passwords with bcrypt and MD5-crypt and
// compares the full stored strings. A setting carries the scheme, the salt and, for bcrypt, the
// cost, and its prefix decides which function a case calls. The remaining tests cover settings
// that must be refused and the setting text built from a raw salt.
TEST(BlowfishInitialState, IsPiFraction) {
    const BlowfishStateWords& s = blowfish_initial_state();
    EXPECT_EQ(s[0], 0x243f6a88u);                        // P[0]
    EXPECT_EQ(s[17], 0x8979fb1bu);                       // P[17]
    EXPECT_EQ(s[18], 0xd1310ba6u);                       // S[0][0]
    // The 18 P words come first, then four S boxes of 256 words: 18 + 1024 = 1042, so the last
    // index is 1041.
    EXPECT_EQ(s[kBlowfishStateWords - 1], 0x3ac372e6u);  // S[3][255]
}

TEST(PasswordHash, KnownAnswers) {
    struct Case {
        const char* password;
        const char* setting;
        const char* hash;
    };
    const Case cases[] = {
        {"", "$2a$06$DCq7YPn5Rq63x1Lad4cll.",
         "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s."},
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.",
         "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.",
         "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"password", "$1$saltsalt", "$1$saltsalt$qjXMvbEw8oaL.CzflDtaK/"},
        {"", "$1$12345678", "$1$12345678$xek.CpjQUVgdf/P2N9KQf/"},
        {"a much longer password than sixteen bytes", "$1$ab$zzz", "$1$ab$ZTj46kRB5W/DcsgaphZJd/"},
    };
    for (const auto& c : cases) {
        const std::string_view setting = c.setting;
        // The "$1$ab$zzz" case shows that MD5-crypt reads its salt up to the next dollar sign: the
        // result keeps "ab" and drops "zzz".
        auto hash = setting.starts_with("$1$") ? md5_crypt(c.password, setting)
                                               : bcrypt_hash(c.password, setting);
        ASSERT_TRUE(hash) << c.setting;
        EXPECT_EQ(*hash, c.hash);
        // A stored hash is its own setting: hashing again with it verifies.
        auto again = setting.starts_with("$1$") ? md5_crypt(c.password, *hash)
                                                : bcrypt_hash(c.password, *hash);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, c.hash);
    }
}

TEST(PasswordHash, RefusesBadSettings) {
    // In order: a salt that is too short, a cost too low, a cost too high, a cost that is not a
    // number, a character outside the salt alphabet, and a foreign prefix.
    for (const char* setting :
         {"$2a$05$short", "$2a$03$CCCCCCCCCCCCCCCCCCCCC.", "$2a$17$CCCCCCCCCCCCCCCCCCCCC.",
          "$2a$0x$CCCCCCCCCCCCCCCCCCCCC.", "$2a$05$CCCCCCCCCC!CCCCCCCCCC.", "$3$abc"}) {
        EXPECT_FALSE(bcrypt_hash("pw", setting)) << setting;
    }
    EXPECT_FALSE(md5_crypt("pw", "$2a$x"));
}

TEST(PasswordHash, SettingHas29Characters) {
    const std::array<std::uint8_t, 16> salt{};
    // The prefix and cost take 7 characters, and 16 salt bytes take 22 at six bits each, which
    // makes 29.
    const std::string setting = bcrypt_setting(6, salt);
    EXPECT_EQ(setting, "$2a$06$......................");
    EXPECT_TRUE(bcrypt_hash("x", setting));
}

}  // namespace kivdb::test
