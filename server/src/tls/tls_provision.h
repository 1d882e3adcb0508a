// Finding, or making, the PostgreSQL door's certificate and key, and the shared TLS configuration.
#pragma once

#include <string>

#include "main/log.h"
#include "tls/tls_config.h"

namespace qorkiv {

// Loads "server.crt" and "server.key" from tls_dir, else from data_dir; when neither directory
// holds them, generates a self-signed pair into tls_dir, else into data_dir. An existing file is
// never overwritten: a certificate or key without its partner leaves TLS off. Every problem ends
// with TLS off (null) and a "[TLS]" line on err; start-up goes on.
TlsConfig provision_tls(const std::string& tls_dir, const std::string& data_dir,
                        const LineSink& err);

// Builds the TLS server configuration from a PEM certificate chain and a PEM private key.
TlsConfig load_tls_config(const std::string& cert_path, const std::string& key_path,
                          const LineSink& err);

}  // namespace qorkiv
