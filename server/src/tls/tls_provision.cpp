// Finding, or making, the PostgreSQL door's certificate and key, and the shared TLS configuration.
#include "tls/tls_provision.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "tls/certificate.h"

namespace qorkiv {

namespace {

// Decides which certificate and key the server uses and turns them into a shared SSL_CTX.
// provision_tls classifies the pair in each directory, loads a complete one, or generates a pair,
// writes it and loads it back through the same load_tls_config that reads existing files. Files
// are created only where none exists, so a half-present pair is reported and left as it is.
// Failures print a line and come back as a null configuration instead of stopping the caller.
constexpr const char* kCertificateName = "veltra-db";

struct PairPaths {
    std::string cert;
    std::string key;
};

PairPaths pair_in(const std::string& dir) { return {dir + "/server.crt", dir + "/server.key"}; }

// A path that stat cannot reach for whatever reason counts as absent; O_EXCL in write_new_file
// still keeps a file that is there from being replaced.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Takes the oldest queued error and empties the queue. The result is never an empty string, which
// load_tls_config relies on to tell a key that failed to parse from a missing one.
std::string last_openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// Creates path with mode 0600 and writes text; fails when the file already exists.
kivdb::Status write_new_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return kivdb::Error{std::strerror(errno)};
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno. The partly written file
            // is removed, or the next start would take it for half of a pair.
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return kivdb::Error{std::strerror(err)};
        }
        // write may take fewer bytes than asked; the loop goes on with the remainder.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return kivdb::ok_status();
}

// Writes the pair into dir (key first, so a certificate never exists without its key).
kivdb::Status write_pair(const PairPaths& paths, const PemPair& pem) {
    if (auto key = write_new_file(paths.key, pem.private_key); !key) return key;
    // If the certificate cannot be created, the key just written is removed again. Left behind, it
    // would make the directory Partial, and provision_tls would refuse it at the next start.
    if (auto cert = write_new_file(paths.cert, pem.certificate); !cert) {
        ::unlink(paths.key.c_str());
        return cert;
    }
    return kivdb::ok_status();
}

// The PEM sections of a file as (name, DER bytes), in file order; undecodable sections skipped.
std::vector<std::pair<std::string, std::string>> pem_sections(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> sections;
    // The memory BIO reads text in place without copying it, so text has to outlive the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    if (!bio) return sections;
    while (true) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        // On success PEM_read_bio allocates name, header and data, and the caller frees them; the
        // section is copied into strings before that.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) break;
        sections.emplace_back(
            name, std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(len)));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // Running out of sections leaves an error in OpenSSL's queue; it is cleared so that
    // last_openssl_error does not report it for a later step.
    ERR_clear_error();
    return sections;
}

// The caller owns the returned certificates and must X509_free each one. File order is kept, since
// build_context treats the first as the server's own.
std::vector<X509*> decode_certificates(const std::string& text) {
    std::vector<X509*> certs;
    for (const auto& [name, der] : pem_sections(text)) {
        if (name != "CERTIFICATE" && name != "X509 CERTIFICATE" && name != "TRUSTED CERTIFICATE") {
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        // A section that does not decode is left out. A "TRUSTED CERTIFICATE" carries extra data
        // after the certificate, which d2i_X509 leaves unread.
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size())))
            certs.push_back(cert);
    }
    ERR_clear_error();
    return certs;
}

// The first private key of a supported kind, or null (error set when one could not be parsed).
EVP_PKEY* decode_private_key(const std::string& text, std::string& error) {
    for (const auto& [name, der] : pem_sections(text)) {
        // Other sections, such as the "EC PARAMETERS" block that may precede an EC key, are passed
        // over. The first matching section settles the result: if it does not parse, later ones
        // are not tried.
        if (name != "PRIVATE KEY" && name != "RSA PRIVATE KEY" && name != "EC PRIVATE KEY")
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
        if (key == nullptr) error = last_openssl_error();
        return key;
    }
    return nullptr;
}

// Returns nothing only when the file cannot be opened. An empty file gives an empty string, which
// the caller then reports as holding no certificate or key.
std::optional<std::string> read_text(const std::string& path, const LineSink& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err("[TLS] Cannot open " + path + ": " + std::strerror(errno) + " — TLS disabled");
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes its own references to the certificates and the key, so the caller still frees its own.
// certs must not be empty, as front() is used unchecked.
SSL_CTX* build_context(std::vector<X509*>& certs, EVP_PKEY* key, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        error = last_openssl_error();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    bool ok = SSL_CTX_use_certificate(ctx, certs.front()) == 1;
    for (std::size_t i = 1; ok && i < certs.size(); ++i) {
        ok = SSL_CTX_add1_chain_cert(ctx, certs[i]) == 1;
    }
    // The key goes in after the certificate, and the last check confirms that the two belong
    // together. The && chain stops at the first failure, so the error reported is that step's.
    ok = ok && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
        error = last_openssl_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Generates a pair into dir; false with the reason printed when it cannot be written there.
TlsConfig generate_into(const std::string& dir, const PemPair& pem, bool is_data_dir,
                        const LineSink& err) {
    const PairPaths paths = pair_in(dir);
    // A directory that cannot be made is not reported here: the write below then fails and prints
    // the reason.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    if (auto written = write_pair(paths, pem); !written) {
        err("[TLS] Cannot write cert to " + paths.cert + ": " + written.error() +
            " — TLS disabled");
        return nullptr;
    }
    err(is_data_dir ? "[TLS] Generated self-signed TLS certificate in " + dir
                    : std::string("[TLS] Generated self-signed TLS certificate."));
    return load_tls_config(paths.cert, paths.key, err);
}

// Partial is kept apart from Missing because only a Missing pair may be generated; filling in one
// half would not match the other.
enum class PairState : std::uint8_t { Complete, Missing, Partial };

PairState pair_state(const PairPaths& paths) {
    const bool cert = exists(paths.cert);
    const bool key = exists(paths.key);
    if (cert && key) return PairState::Complete;
    return cert || key ? PairState::Partial : PairState::Missing;
}

}  // namespace

TlsConfig load_tls_config(const std::string& cert_path, const std::string& key_path,
                          const LineSink& err) {
    const auto cert_text = read_text(cert_path, err);
    if (!cert_text) return nullptr;
    const auto key_text = read_text(key_path, err);
    if (!key_text) return nullptr;
    std::vector<X509*> certs = decode_certificates(*cert_text);
    if (certs.empty()) {
        err("[TLS] No valid certificates in " + cert_path + " — TLS disabled");
        return nullptr;
    }
    std::string key_error;
    EVP_PKEY* key = decode_private_key(*key_text, key_error);
    SSL_CTX* ctx = nullptr;
    if (key == nullptr) {
        // An empty key_error means no section had a supported name; otherwise it holds OpenSSL's
        // reason for refusing the key that was found.
        err(key_error.empty()
                ? "[TLS] No private key in " + key_path + " — TLS disabled"
                : "[TLS] Cannot parse key " + key_path + ": " + key_error + " — TLS disabled");
    } else {
        std::string build_error;
        ctx = build_context(certs, key, build_error);
        if (ctx == nullptr)
            err("[TLS] Cannot build TLS config: " + build_error + " — TLS disabled");
        EVP_PKEY_free(key);
    }
    // The context holds its own references by now, so these are released whether or not it was
    // built.
    for (X509* cert : certs) X509_free(cert);
    if (ctx == nullptr) return nullptr;
    err("[TLS] TLS configuration loaded successfully.");
    return TlsConfig(ctx, SslCtxFree{});
}

TlsConfig provision_tls(const std::string& tls_dir, const std::string& data_dir,
                        const LineSink& err) {
    const PairPaths primary = pair_in(tls_dir);
    const PairPaths fallback = pair_in(data_dir);
    const PairState primary_state = pair_state(primary);
    if (primary_state == PairState::Complete)
        return load_tls_config(primary.cert, primary.key, err);
    // A half pair in tls_dir ends the search, even when data_dir holds a complete one.
    if (primary_state == PairState::Partial) {
        err("[TLS] Incomplete certificate pair in " + tls_dir +
            " (server.crt and server.key must both exist) — TLS disabled");
        return nullptr;
    }
    const PairState fallback_state = pair_state(fallback);
    if (fallback_state == PairState::Complete)
        return load_tls_config(fallback.cert, fallback.key, err);

    err("[TLS] No certificate found. Generating self-signed certificate...");
    auto pem = generate_self_signed(kCertificateName);
    if (!pem) {
        err("[TLS] Cannot generate self-signed cert: " + pem.error() + " — TLS disabled");
        return nullptr;
    }
    // The same generated pair serves both attempts. A Partial data_dir matters only once tls_dir
    // has failed: with only server.key in data_dir and a writable, empty tls_dir, the new pair
    // goes into tls_dir and is used.
    if (auto config = generate_into(tls_dir, *pem, false, err)) return config;
    if (fallback_state == PairState::Partial) {
        err("[TLS] Incomplete certificate pair in " + data_dir +
            " (server.crt and server.key must both exist) — TLS disabled");
        return nullptr;
    }
    return generate_into(data_dir, *pem, true, err);
}

}  // namespace qorkiv
