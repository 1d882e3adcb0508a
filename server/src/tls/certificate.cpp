// Making a self-signed certificate and key for the PostgreSQL door.
#include "tls/certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qorkiv {

namespace {

// Builds an EC key and an X.509 certificate signed with that same key, and returns both as PEM
// text held in memory, leaving storage to the caller. The certificate is filled in field by field
// and signed last, because the signature covers the fields set before it. OpenSSL objects sit in
// owning pointers, so an early return frees what was made so far, and the error carries a label
// plus OpenSSL's queued reason when there is one.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// 315,360,000 seconds; leap days are not counted, so the end falls slightly before the tenth
// calendar anniversary.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

kivdb::Error openssl_error(const char* what) {
    const unsigned long code = ERR_get_error();
    std::string text = what;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    // ERR_get_error took only the oldest entry; the rest go too, so that a later failure on this
    // thread does not report them.
    ERR_clear_error();
    return kivdb::Error{text};
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

bool set_random_serial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Clearing the top bit (0xFF becomes 0x7F) keeps the serial within 16 bytes in DER, where a
    // set top bit would need an extra leading zero byte.
    bytes[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (bn == nullptr) return false;
    const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

bool add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // X509_add_ext stores its own copy, so ext still frees the one made here; -1 appends it.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

kivdb::Result<PemPair> generate_self_signed(const std::string& dns_name) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return openssl_error("key generation failed");
    X509Ptr cert(X509_new());
    if (!cert) return openssl_error("certificate allocation failed");
    X509_set_version(cert.get(), 2);
    if (!set_random_serial(cert.get())) return openssl_error("serial number failed");
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(dns_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (!add_extension(cert.get(), NID_subject_alt_name, "DNS:" + dns_name)) {
        return openssl_error("subject alternative name failed");
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return openssl_error("signing failed");

    BioPtr cert_bio(BIO_new(BIO_s_mem()));
    BioPtr key_bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written as an unencrypted "PRIVATE KEY" section, one of
    // the names decode_private_key looks for.
    if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        return openssl_error("PEM encoding failed");
    }
    return PemPair{bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

}  // namespace qorkiv
