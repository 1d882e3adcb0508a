// AES in CFB mode from OpenSSL's libcrypto: the block cipher the OpenPGP messages of
// PGP_SYM_ENCRYPT use. No one hand-writes a cipher here.
#pragma once

#include <string>

#include "core/result.h"
#include "crypto/bytes.h"

namespace kivdb {

// AES-CFB128 with a 16-, 24- or 32-byte key and a 16-byte IV over `data`, encrypting or
// decrypting. Fails only for a wrong key or IV length or when libcrypto reports an error.
Result<std::string> aes_cfb(ByteView key, ByteView iv, ByteView data, bool encrypt);

}  // namespace kivdb
