#include "crypto/libcrypto_digest.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>

namespace kivdb {
namespace {

const EVP_MD* digest_of(LibcryptoDigest kind) {
    switch (kind) {
        case LibcryptoDigest::kSha1:
            return EVP_sha1();
        case LibcryptoDigest::kSha224:
            return EVP_sha224();
        case LibcryptoDigest::kSha384:
            return EVP_sha384();
        case LibcryptoDigest::kSha512:
            return EVP_sha512();
    }
    std::abort();
}

}  // namespace

std::string libcrypto_digest(LibcryptoDigest kind, ByteView data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest only fails when OpenSSL cannot allocate; the statement then ends as any
    // other statement that ran out of memory.
    if (EVP_Digest(data.data(), data.size(), out, &length, digest_of(kind), nullptr) != 1) {
        throw std::bad_alloc();
    }
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace kivdb
