// Hides secrets in statement texts before they reach log lines, the registry or the history.
#pragma once

#include <string>
#include <string_view>

namespace qorkiv {

// The statement with the quoted value after PASSWORD, IDENTIFIED BY, ENCRYPTED BY,
// DECRYPTED BY, WALLET OPEN and KEYSTORE OPEN (any letter case, outside string literals and comments) replaced by '***'.
// An unterminated quoted value is hidden to the end of the text.
std::string redact_secrets(std::string_view sql);

}  // namespace qorkiv
