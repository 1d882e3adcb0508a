// OpenPGP (RFC 4880) symmetric messages as PostgreSQL's pgp_sym_encrypt writes them by
// default: a passphrase-derived key (iterated and salted S2K with SHA-1), AES-128, an
// integrity-protected data packet with its modification detection code, no compression.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/bytes.h"

namespace kivdb {

// The message bytes for `data` under `passphrase`. `text_mode` marks the literal data as text
// ('t') rather than binary ('b'). Salt and prefix come from /dev/urandom; fails when it
// cannot be read or the passphrase is empty.
Result<std::string> pgp_sym_encrypt(ByteView data, std::string_view passphrase, bool text_mode);

// The literal data of a symmetric message (AES-128/192/256; S2K simple, salted or iterated;
// with or without an encrypted session key; integrity-protected only). A wrong passphrase or
// damaged message fails with "Wrong key or corrupt data"; a message this reader does not
// handle fails with a message naming what is unsupported.
Result<std::string> pgp_sym_decrypt(ByteView message, std::string_view passphrase);

}  // namespace kivdb
