// The TLS server configuration shared read-only by every PostgreSQL session.
#pragma once

#include <openssl/ssl.h>

#include <memory>

namespace qorkiv {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// Absent (null) when TLS is off.
using TlsConfig = std::shared_ptr<SSL_CTX>;

}  // namespace qorkiv
