// SHAKE-128/256 against FIPS 202 outputs (computed with Python's hashlib) at the rate
// boundaries, and the sponge's independence from how input and output are split.
#include "crypto/keccak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_test_util.h"

namespace kivdb::test {
namespace {

// Feeds messages of chosen lengths through SHAKE-128 and SHAKE-256 and compares the output with
// fixed values, then compares split calls with a single call. Data flows from a generated pattern
// into a sponge state through absorb and out again through squeeze. All absorbing comes before the
// first squeeze, and the state remembers its position between calls. Lengths and split points sit
// around 136 and 168 bytes, the block sizes of the two functions.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // The pattern repeats every 251 bytes, so byte 251 is 0 again. That period does not line up
    // with a 136- or 168-byte block, so swapped or repeated blocks change the message.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
    return out;
}

std::vector<std::uint8_t> squeeze_once(KeccakState state, ByteView message, std::size_t len) {
    // The state is a by-value parameter, so absorbing here leaves the caller's fresh state ready
    // for another run.
    shake_absorb(state, message);
    std::vector<std::uint8_t> out(len);
    shake_squeeze(state, out.data(), len);
    return out;
}

}  // namespace

TEST(Shake, Fips202Outputs) {
    struct Case {
        std::size_t length;
        const char* shake256;
        const char* shake128;
    };
    // With 135 bytes SHAKE-256 has one byte left in its block, and both ends of the padding share
    // it. With 136 the block is full and the padding needs a block of its own. Lengths 167 to 169
    // do the same for SHAKE-128.
    const Case cases[] = {
        {0, "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f",
         "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
        {135, "c45dae624ad8a2f5aa7bac9d7557737fd91c96eedb70a6be5574d57a844eade0",
         "d11fafa27f42a8162b8ae013535771de81722c0abc8aa2bca01825462e2f8971"},
        {136, "b7ff4073b3f5a8eabd6e17705ca7f6761a31058f9df781a6a47e3a3063b9d67a",
         "30bdfd69382cab028173fba7c6d53878ec18081358e52c955dc6f5d52b60b029"},
        {137, "01d90952c642a5eb2a8fc9d713f843a45d7ac05132dddcb2efc9bebc27e37bcb",
         "047a94427406b3ac81270fe1c3aafe1594f121bdca236dcb2c01cd977b41ee02"},
        {167, "989a61fbdb26d1695f841faaef850de4e5ca0095ea4c7511c54f0b0a098e8fad",
         "1e552791cc4e93a0d4a8dc47ae49228c2faa869e40e628f6ace477aec3f1ca7a"},
        {168, "1687771440dbcdaa8af7049dd319414a12a702caa4809a0ded089cb659219ea4",
         "f15277eb61c4908d44a2853f3cde071ae2ed7a23461fbe162a1a98cf6875059c"},
        {169, "d639f47fb6b6836625c047a8240313bba11e3b7e479595b43b48ecd35cc89e9e",
         "015be3338c986d9846affa0f94b4afc2a76bc289c709e1a596ec9eccf090a773"},
        {1000, "34833f03ed88bb5f083ce590c7ae5af93ede33e11f53c70e47916c7044746acb",
         "a72440f7f5aa7c14c8e0187420611da7e2ba62f5bb2e88a91b9c9448cac30078"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> message = pattern(c.length);
        EXPECT_EQ(to_hex(shake256(message, 32)), c.shake256) << c.length;
        EXPECT_EQ(to_hex(squeeze_once(shake128_init(), message, 32)), c.shake128) << c.length;
    }
}

// The last 64 of 400 output bytes: the stream runs on across several permutations.
TEST(Shake, LongOutput) {
    // Output byte 336 lies in the third block for both functions: 64 bytes into it for SHAKE-256,
    // and exactly at its start for SHAKE-128.
    EXPECT_EQ(to_hex(ByteView(shake256({}, 400)).subspan(336)),
              "73445df490cc8fc1e4160ff118378f11f0477de055a81a9eda57a4a2cfb0c839"
              "29d310912f729ec6cfa36c6ac6a75837143045d791cc85eff5b21932f23861bc");
    EXPECT_EQ(to_hex(ByteView(squeeze_once(shake128_init(), {}, 400)).subspan(336)),
              "0affc6820b523a3d917135f2dff2ee06bfe72b3124721d4a26c04e53a75e30e7"
              "3a7a9c4a95d91c55d495e9f51dd0b5e9d83c6d5e8ce803aa62b8d654db53d09b");
}

TEST(Shake, SplitAbsorbAndMixedSqueezeMatchOneCall) {
    const std::vector<std::uint8_t> message = pattern(400);
    for (KeccakState fresh : {shake128_init(), shake256_init()}) {
        const std::vector<std::uint8_t> whole = squeeze_once(fresh, message, 500);
        // Splits at 0 and 400 make one of the two absorb calls empty, which must not disturb the
        // state.
        for (std::size_t split : {0, 1, 135, 136, 137, 168, 169, 399, 400}) {
            KeccakState state = fresh;
            shake_absorb(state, ByteView(message).first(split));
            shake_absorb(state, ByteView(message).subspan(split));
            // 8 bytes, then single bytes past the first block, then the rest.
            std::vector<std::uint8_t> out(500);
            shake_squeeze(state, out.data(), 8);
            // These calls cross the first block end, at byte 136 or 168, one byte at a time. The
            // last call then starts in the middle of a block and crosses 272 and 408, or 336.
            for (std::size_t i = 8; i < 200; ++i) shake_squeeze(state, &out[i], 1);
            shake_squeeze(state, out.data() + 200, 300);
            EXPECT_EQ(out, whole) << "rate " << fresh.rate << " split " << split;
        }
    }
}

}  // namespace kivdb::test
