// AES-CFB through libcrypto's EVP interface.
#include "crypto/libcrypto_cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace kivdb {
namespace {

// Runs AES-CFB in one pass through a libcrypto context, with the key length choosing the AES
// variant. Lengths are checked before a context is created, and the output is trimmed to the byte
// count libcrypto reports.
const EVP_CIPHER* cfb_cipher(std::size_t key_bytes) {
    switch (key_bytes) {
        case 16:
            return EVP_aes_128_cfb128();
        case 24:
            return EVP_aes_192_cfb128();
        case 32:
            return EVP_aes_256_cfb128();
        default:
            return nullptr;
    }
}

// Lets unique_ptr release the context on every return path.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

Result<std::string> aes_cfb(ByteView key, ByteView iv, ByteView data, bool encrypt) {
    const EVP_CIPHER* cipher = cfb_cipher(key.size());
    // The init call takes bare pointers without lengths, so wrong sizes have to be stopped here.
    if (cipher == nullptr || iv.size() != 16) return Error{std::string("invalid AES key or IV")};
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx(EVP_CIPHER_CTX_new());
    std::string out(data.size() + 16, '\0');
    int written = 0;
    int tail = 0;
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    // The && chain fixes the order of context, init, update and final, and stops at the first
    // failure, so a null context is never used.
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(),
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out_bytes, &written, data.data(),
                                     static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), out_bytes + written, &tail) == 1;
    if (!ok) return Error{std::string("AES encryption failed")};
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace kivdb
