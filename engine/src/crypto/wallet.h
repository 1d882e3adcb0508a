// The encryption wallet file "<dir>/.wallet_key": a 32-byte random salt and the PBKDF2 key of
// the pass phrase under it (64 bytes, mode 0600). It proves the pass phrase; nothing is
// enciphered with it. Callers hold the engine lock.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/keystore.h"

namespace kivdb {

inline constexpr std::size_t kWalletFileSize = 64;

// Creates the wallet for `passphrase` when `dir` has none, else checks the pass phrase against
// it. On creation or a match the keystore's wallet flag is set; otherwise nothing changes and
// the error says why: "wrong pass phrase", a short file, or the file that could not be read or
// created. The file appears only complete: it is written under a temporary name, fsynced and
// linked into place without replacing a wallet that appeared meanwhile.
Status open_wallet(TdeKeystore& keystore, std::string_view passphrase, const std::string& dir);

// 32 fresh random bytes, or the failure text the statement answers with.
Result<MasterKey> generate_random_key();

}  // namespace kivdb
