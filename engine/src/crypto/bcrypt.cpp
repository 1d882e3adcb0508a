// bcrypt: EksBlowfishSetup and the 64-fold encryption of "OrpheanBeholderScryDoubt".
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/bcrypt.h"

#include <openssl/blowfish.h>

#include <optional>
#include <span>
#include <vector>

#include "crypto/blowfish_initial_state.h"
#include "crypto/zeroize.h"

namespace kivdb {
namespace {

// bcrypt_hash checks the setting, decodes its salt, and builds a Blowfish state from the initial
// words, the salt and the password. It then expands that state again and again, as often as the
// cost asks, and encrypts a fixed text with the result. The output repeats the setting's prefix
// and salt before the hash, which is what lets a stored hash be used as a setting. bcrypt_setting
// writes such a setting from a cost and raw salt bytes.
constexpr std::string_view kAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSaltChars = 22;
// "$2a$NN$" takes 7 characters, so a setting has 29.
constexpr std::size_t kSettingLength = 7 + kSaltChars;
constexpr std::size_t kMaxKeyBytes = 72;

// bcrypt's own base64: its alphabet, no padding, bits taken most significant first.
std::string encode_base64(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bits = (bits << 8) | bytes[i];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out += kAlphabet[(bits >> pending) & 63];
        }
    }
    // Left-over bits are moved to the top of a last character. The 16 salt bytes make 21 full
    // characters and one holding 2 bits, 22 in all; 23 hash bytes make 31.
    if (pending > 0) out += kAlphabet[(bits << (6 - pending)) & 63];
    return out;
}

std::optional<std::array<std::uint8_t, 16>> decode_salt(std::string_view text) {
    std::array<std::uint8_t, 16> salt{};
    std::uint32_t bits = 0;
    int pending = 0;
    std::size_t filled = 0;
    for (const char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        // Each character adds six bits, so at most one byte becomes ready per step. 22 characters
        // carry 132 bits and the salt takes 128; the last four bits are dropped without a check.
        if (pending >= 8 && filled < salt.size()) {
            pending -= 8;
            salt[filled++] = static_cast<std::uint8_t>(bits >> pending);
        }
    }
    return salt;
}

// Reads big-endian words from a byte string, wrapping around at its end.
class WordStream {
  public:
    explicit WordStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t next() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            // The view must not be empty, or the modulo below divides by zero. Wrapping is by
            // byte, not by word: the key 61 62 00 reads as 61620061, then 62006162.
            word = (word << 8) | bytes_[position_];
            position_ = (position_ + 1) % bytes_.size();
        }
        return word;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Blowfish's key schedule with the salt mixed into every encrypted block; an empty salt
// mixes nothing.
void expand_key(BF_KEY& state, std::span<const std::uint8_t> salt,
                std::span<const std::uint8_t> key) {
    WordStream key_words(key);
    // The whole P-array takes in the key before the first block is encrypted. Its 18 words use 72
    // bytes of key stream, which is why a longer key would have no effect.
    for (BF_LONG& p : state.P) p ^= key_words.next();
    std::optional<WordStream> salt_words;
    if (!salt.empty()) salt_words.emplace(salt);
    // The block is not reset between the two fills, and the salt stream also runs on: after P's 18
    // words a 16-byte salt continues at its third word.
    BF_LONG block[2] = {0, 0};
    auto fill = [&](BF_LONG* words, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 2) {
            if (salt_words) {
                block[0] ^= salt_words->next();
                block[1] ^= salt_words->next();
            }
            // Encrypts with the state that is being overwritten, so each block depends on those
            // stored before it and the order of filling, P then S, is part of the result.
            BF_encrypt(block, &state);
            words[i] = block[0];
            words[i + 1] = block[1];
        }
    };
    fill(state.P, BF_ROUNDS + 2);
    fill(state.S, 4 * 256);
}

BF_KEY initial_key() {
    BF_KEY key;
    const BlowfishStateWords& words = blowfish_initial_state();
    for (std::size_t i = 0; i < BF_ROUNDS + 2; ++i) key.P[i] = words[i];
    for (std::size_t i = 0; i < 4 * 256; ++i) key.S[i] = words[BF_ROUNDS + 2 + i];
    return key;
}

// The password with its terminating zero byte, cut at 72 bytes.
std::vector<std::uint8_t> key_bytes(std::string_view password) {
    std::vector<std::uint8_t> key(password.begin(), password.end());
    // The zero byte also keeps an empty password's key from being empty, as WordStream needs. A
    // password of 72 bytes or more loses it in the cut.
    key.push_back(0);
    if (key.size() > kMaxKeyBytes) key.resize(kMaxKeyBytes);
    return key;
}

std::array<std::uint8_t, 24> encrypt_magic(BF_KEY& state) {
    constexpr std::string_view kMagic = "OrpheanBeholderScryDoubt";
    BF_LONG words[6];
    for (std::size_t i = 0; i < 6; ++i) {
        words[i] = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            words[i] = (words[i] << 8) | static_cast<std::uint8_t>(kMagic[4 * i + j]);
        }
    }
    // Each pair of words is a block of its own, encrypted 64 times in a row with no chaining
    // between the three.
    for (int round = 0; round < 64; ++round) {
        for (std::size_t i = 0; i < 6; i += 2) BF_encrypt(&words[i], &state);
    }
    std::array<std::uint8_t, 24> out{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            out[4 * i + j] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * j));
        }
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<std::string> bcrypt_hash(std::string_view password, std::string_view setting) {
    const bool known_prefix = setting.starts_with("$2a$") || setting.starts_with("$2b$");
    // The length is tested before the fixed positions 4 to 6 are read.
    if (!known_prefix || setting.size() < kSettingLength || !is_digit(setting[4]) ||
        !is_digit(setting[5]) || setting[6] != '$') {
        return Error{std::string("invalid salt")};
    }
    const int cost = (setting[4] - '0') * 10 + (setting[5] - '0');
    if (cost < kMinBcryptCost || cost > kMaxBcryptCost) {
        return Error{"bcrypt cost must be between " + std::to_string(kMinBcryptCost) + " and " +
                     std::to_string(kMaxBcryptCost)};
    }
    const auto salt = decode_salt(setting.substr(7, kSaltChars));
    if (!salt) return Error{std::string("invalid salt")};
    std::vector<std::uint8_t> key = key_bytes(password);
    BF_KEY state = initial_key();
    expand_key(state, *salt, key);
    // The cost is an exponent: 12 means 4096 rounds of two expansions each.
    const std::uint64_t rounds = std::uint64_t{1} << cost;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        // The password comes first and the salt, used here as a key, second; swapping them would
        // give other hashes.
        expand_key(state, {}, key);
        expand_key(state, {}, *salt);
    }
    const auto hash = encrypt_magic(state);
    // Both hold password material, so they are overwritten before their memory is released. The
    // error returns above come before either exists.
    zeroize(key.data(), key.size());
    zeroize(&state, sizeof state);
    // 7 + 22 + 31 characters make the 60; the 24th encrypted byte is left out, as the format
    // requires. The salt is encoded afresh, so spare bits in the setting's last salt character
    // come out as zero.
    return std::string(setting.substr(0, 7)) + encode_base64(salt->data(), salt->size()) +
           encode_base64(hash.data(), 23);
}

std::string bcrypt_setting(int cost, const std::array<std::uint8_t, 16>& salt) {
    std::string setting = "$2a$";
    // Pads to two digits, 8 as "08". The cost must lie in 0 to 99 here; bcrypt_hash applies the
    // real limits.
    setting += static_cast<char>('0' + cost / 10);
    setting += static_cast<char>('0' + cost % 10);
    setting += '$';
    return setting + encode_base64(salt.data(), salt.size());
}

}  // namespace kivdb
