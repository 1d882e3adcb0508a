// The server side of a SCRAM-SHA-256 exchange (RFC 5802, RFC 7677).
//
// A session drives one exchange per connection:
//   1. credentials = scram_credentials_from_password(admin password)
//   2. SASLInitialResponse data -> scram_server_first(data, std::move(credentials));
//      send the message in AuthenticationSASLContinue and keep the state
//   3. SASLResponse data -> scram_verify_client_final(*state, data); send the message in
//      AuthenticationSASLFinal and then AuthenticationOk
//   4. drop the state (its secrets are zeroed) whatever the outcome
// Any error text ends the authentication; the session reports the failure to the client. Nothing
// here logs, blocks or keeps global state.
//
// The server never offers SCRAM-SHA-256-PLUS, so a client's "y,," header (libpq sends it over
// TLS when channel binding is not offered) is accepted and a "p=" header is refused.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "kiv_scram/scram_credentials.h"

namespace qorkiv {

// What the server remembers between the two client messages. Lives at one address (held by
// unique_ptr) so that the texts and keys it zeroes when dropped leave no moved-from copies.
class ScramServerState {
  public:
    ScramServerState() = default;
    ScramServerState(const ScramServerState&) = delete;
    ScramServerState& operator=(const ScramServerState&) = delete;
    ~ScramServerState();

    std::string gs2_header;         // "n,," or "y,,", echoed in the client-final c= attribute
    std::string combined_nonce;     // client nonce followed by server nonce
    std::string client_first_bare;  // client-first-message without its GS2 header
    std::string server_first;       // server-first-message as sent
    ScramCredentials credentials;
};

struct ScramServerFirst {
    std::unique_ptr<ScramServerState> state;
    std::string message;  // the server-first-message to send
};

// Reads the client-first-message and answers with "r=<nonce>,s=<salt>,i=<iterations>". The
// server nonce is 24 bytes from /dev/urandom in base64. Errors: an unsupported or malformed GS2
// header, a missing r= attribute, an unreadable entropy source. The credentials are consumed
// either way.
kivdb::Result<ScramServerFirst> scram_server_first(std::string_view client_first,
                                                   ScramCredentials credentials);

// The same with a caller-chosen server nonce (any printable text without ','): for tests that
// replay a fixed exchange.
kivdb::Result<ScramServerFirst> scram_server_first_with_nonce(std::string_view client_first,
                                                              ScramCredentials credentials,
                                                              std::string server_nonce);

// Checks the client-final-message against the state: the nonce must be the combined nonce,
// c= must carry the GS2 header sent first, the proof must be 32 bytes and match StoredKey (in
// constant time). Returns the server-final-message "v=<ServerSignature>" or an error text;
// "SCRAM authentication failed — invalid password" means a wrong password.
kivdb::Result<std::string> scram_verify_client_final(const ScramServerState& state,
                                                     std::string_view client_final);

}  // namespace qorkiv
