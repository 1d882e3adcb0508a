// The administrator password: the generated candidate and its one-time notice.
#include "main/admin_password.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace qorkiv {

kivdb::Result<std::string> generate_admin_password() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random) return kivdb::Error{std::strerror(errno)};
    // Bytes at or above the largest multiple of the alphabet size are dropped, so every
    // character is equally likely.
    const auto limit = static_cast<unsigned>(256 - 256 % kPasswordAlphabet.size());
    std::string password;
    while (password.size() < kGeneratedPasswordLength) {
        char byte = 0;
        if (!random.get(byte)) return kivdb::Error{"short read from /dev/urandom"};
        const auto value = static_cast<unsigned char>(byte);
        if (value >= limit) continue;
        password.push_back(kPasswordAlphabet[value % kPasswordAlphabet.size()]);
    }
    return password;
}

}  // namespace qorkiv
