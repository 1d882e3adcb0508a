// Making a self-signed certificate and key for the PostgreSQL door.
#pragma once

#include <string>

#include "core/result.h"

namespace qorkiv {

struct PemPair {
    std::string certificate;
    std::string private_key;
};

// A self-signed X.509 certificate for the DNS name dns_name with a fresh ECDSA P-256 key, signed
// with SHA-256, valid for ten years; both as PEM text.
kivdb::Result<PemPair> generate_self_signed(const std::string& dns_name);

}  // namespace qorkiv
