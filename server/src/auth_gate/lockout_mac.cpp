// Lockout MAC: SipHash-2-4 under the configured key, and its hex form.
#include "auth_gate/lockout_mac.h"

#include "crypto/bytes.h"

namespace qorkiv {
namespace {

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::optional<LockoutKey> parse_lockout_key(std::string_view hex) {
    LockoutKey key{};
    if (hex.size() != 2 * key.size()) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto high = hex_value(hex[2 * i]);
        const auto low = hex_value(hex[2 * i + 1]);
        if (!high || !low) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return key;
}

std::uint64_t lockout_mac(const LockoutKey& key, std::string_view text) {
    return kivdb::siphash24(key, kivdb::as_bytes(text));
}

std::string mac_hex(std::uint64_t mac) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, mac >>= 4) out[static_cast<std::size_t>(i)] = kDigits[mac & 15];
    return out;
}

}  // namespace qorkiv
