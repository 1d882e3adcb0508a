// The administrator password: the generated candidate and its one-time notice.
#pragma once

#include <string>

#include "lib/result.h"

namespace qorkiv {

inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kGeneratedPasswordLength = 12;

// Twelve characters of the alphabet drawn uniformly from /dev/urandom; the error is the system's
// text when the device cannot be read.
kivdb::Result<std::string> generate_admin_password();

}  // namespace qorkiv
