// mysql_native_password: the client's token is SHA1(pw) XOR SHA1(scramble ‖ SHA1(SHA1(pw))); the
// server keeps only SHA1(SHA1(pw)).
#pragma once

#include <string>
#include <string_view>

namespace qorkiv {

// The token a client computes from its password and the server's scramble (20 bytes).
std::string native_password_token(std::string_view password, std::string_view scramble);

// True when `token` was made from the password whose SHA1(SHA1(...)) is `stage2`. Constant time
// in the token's content; an empty token never matches.
bool native_password_matches(std::string_view token, std::string_view scramble,
                             std::string_view stage2);

}  // namespace qorkiv
