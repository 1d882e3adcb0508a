// MD5-crypt: 1,000 rounds of MD5 over password, salt and the previous digest.
#include "crypto/md5_crypt.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "crypto/md5.h"

namespace kivdb {
namespace {

// Turns a password and a "$1$" setting into a printable hash. md5_crypt first builds a digest from
// password, magic, salt and a second digest, then feeds it through the rounds, and finally writes
// its 16 bytes with append_base64 as 22 characters after the setting.
constexpr std::string_view kMagic = "$1$";
constexpr std::size_t kMaxSalt = 8;

std::string digest_text(std::string_view data) {
    const auto d = md5_digest(data);
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Emits the lowest six bits first, so 65 with two characters gives index 1, then index 1 again:
// "//".
void append_base64(std::string& out, std::uint32_t value, int chars) {
    for (int i = 0; i < chars; ++i) {
        out += kCryptAlphabet[value & 63];
        value >>= 6;
    }
}

std::uint32_t byte_at(const std::string& s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

}  // namespace

Result<std::string> md5_crypt(std::string_view password, std::string_view setting) {
    if (!setting.starts_with(kMagic)) return Error{std::string("invalid salt")};
    std::string_view salt = setting.substr(kMagic.size());
    // A missing '$' makes find return npos, which min then ignores. "$1$abc$rest" yields the salt
    // "abc".
    salt = salt.substr(0, std::min({salt.find('$'), kMaxSalt, salt.size()}));

    const std::string alternate =
        digest_text(std::string(password) + std::string(salt) + std::string(password));
    std::string context = std::string(password) + std::string(kMagic) + std::string(salt);
    for (std::size_t left = password.size(); left > 0; left -= std::min<std::size_t>(left, 16)) {
        context.append(alternate, 0, std::min<std::size_t>(left, 16));
    }
    // Walks the bits of the password length from the lowest: length 5 (binary 101) appends NUL,
    // the first character, NUL.
    for (std::size_t i = password.size(); i != 0; i >>= 1) {
        context += (i & 1) != 0 ? '\0' : (password.empty() ? '\0' : password[0]);
    }
    std::string digest = digest_text(context);
    // Round 0 hashes digest + password; round 1 hashes password + salt + password + digest.
    for (int round = 0; round < 1000; ++round) {
        std::string step = (round & 1) != 0 ? std::string(password) : digest;
        if (round % 3 != 0) step += salt;
        if (round % 7 != 0) step += password;
        step += (round & 1) != 0 ? digest : std::string(password);
        digest = digest_text(step);
    }

    std::string out = std::string(kMagic) + std::string(salt) + "$";
    constexpr std::array<std::array<int, 3>, 5> kGroups = {
        {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 5}}};
    for (const auto& g : kGroups) {
        append_base64(
            out,
            (byte_at(digest, g[0]) << 16) | (byte_at(digest, g[1]) << 8) | byte_at(digest, g[2]),
            4);
    }
    // Byte 11 is in none of the groups; its eight bits need two characters.
    append_base64(out, byte_at(digest, 11), 2);
    return out;
}

}  // namespace kivdb
