// Lockout MAC: SipHash-2-4 under the configured key, and its hex form.
#include "auth_gate/lockout_mac.h"

#include "crypto/bytes.h"

namespace qorkiv {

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
