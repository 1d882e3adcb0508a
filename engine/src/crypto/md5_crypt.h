// MD5-crypt (Poul-Henning Kamp's "$1$" password hash, as PostgreSQL's crypt computes it).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// The hash of `password` under a setting "$1$" + up to 8 salt characters (the salt ends at
// the next "$", so a stored hash serves as its own setting). Fails when the setting does not
// begin with "$1$".
Result<std::string> md5_crypt(std::string_view password, std::string_view setting);

// The crypt alphabet ("./0-9A-Za-z"), shared by the salt generators.
inline constexpr std::string_view kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace kivdb
