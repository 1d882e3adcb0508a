// SCRAM-SHA-256 exchange: GS2 header, nonces, AuthMessage and the proof check.
#include "kiv_scram/scram_exchange.h"

#include <array>
#include <optional>
#include <vector>

#include "crypto/base64.h"
#include "crypto/constant_time.h"
#include "crypto/hmac.h"
#include "crypto/random.h"

namespace qorkiv {
namespace {

// Runs the server half of a password login in two steps that share one ScramServerState. The first
// cuts the GS2 header off the client's opening message, joins the two nonces and keeps the exact
// texts exchanged. The second checks the final message against those texts, rebuilds the
// AuthMessage from them and recovers the client key from the proof. A matching proof is answered
// with the server's own signature.
constexpr std::size_t kServerNonceBytes = 24;  // 32 base64 characters, no padding

// Attributes of a SCRAM message: the last value of each wanted letter.
struct Attributes {
    std::optional<std::string_view> nonce;         // r=
    std::optional<std::string_view> proof;         // p=
    std::optional<std::string_view> channel_bind;  // c=
};

// Pieces that are not a letter followed by '=' are skipped, as are unknown letters. Later '='
// signs stay in the value, so base64 padding survives: "c=biws,r=abc=" gives channel_bind "biws"
// and nonce "abc=". The views point into the caller's text, which must outlive them.
Attributes read_attributes(std::string_view message) {
    Attributes found;
    while (true) {
        const std::size_t comma = message.find(',');
        const std::string_view attribute = message.substr(0, comma);
        if (attribute.size() >= 2 && attribute[1] == '=') {
            const std::string_view value = attribute.substr(2);
            switch (attribute[0]) {
                case 'r':
                    found.nonce = value;
                    break;
                case 'p':
                    found.proof = value;
                    break;
                case 'c':
                    found.channel_bind = value;
                    break;
                default:
                    break;
            }
        }
        if (comma == std::string_view::npos) return found;
        message.remove_prefix(comma + 1);
    }
}

struct Gs2Split {
    std::string_view header;
    std::string_view bare;
};

// Both accepted headers are three characters long, hence the fixed offset: "n,,n=,r=abc" leaves
// "n=,r=abc". A header with an authorization identity, such as "n,a=x,,", matches neither and is
// refused as invalid.
kivdb::Result<Gs2Split> split_gs2_header(std::string_view client_first) {
    for (std::string_view header : {std::string_view("n,,"), std::string_view("y,,")}) {
        if (client_first.starts_with(header)) return Gs2Split{header, client_first.substr(3)};
    }
    if (client_first.starts_with("p=")) return kivdb::Error{"e=channel-binding-not-supported"};
    return kivdb::Error{"e=invalid-gs2-header"};
}

kivdb::Result<std::string> random_server_nonce() {
    std::array<std::uint8_t, kServerNonceBytes> bytes{};
    if (kivdb::Status status = kivdb::fill_random(bytes); !status) {
        return kivdb::Error{status.error()};
    }
    return kivdb::base64_encode(bytes);
}

void wipe(std::string& text) { kivdb::zeroize(text.data(), text.size()); }

}  // namespace

// The body runs before the string members are destroyed, so their buffers are overwritten while
// still owned.
ScramServerState::~ScramServerState() {
    wipe(gs2_header);
    wipe(combined_nonce);
    wipe(client_first_bare);
    wipe(server_first);
}

kivdb::Result<ScramServerFirst> scram_server_first(std::string_view client_first,
                                                   ScramCredentials credentials) {
    auto nonce = random_server_nonce();
    if (!nonce) return kivdb::Error{nonce.error()};
    return scram_server_first_with_nonce(client_first, std::move(credentials), std::move(*nonce));
}

kivdb::Result<ScramServerFirst> scram_server_first_with_nonce(std::string_view client_first,
                                                              ScramCredentials credentials,
                                                              std::string server_nonce) {
    auto split = split_gs2_header(client_first);
    if (!split) return kivdb::Error{split.error()};
    const Attributes attributes = read_attributes(split->bare);
    if (!attributes.nonce) {
        return kivdb::Error{"Missing client nonce (r=) in client-first-message"};
    }
    auto state = std::make_unique<ScramServerState>();
    state->gs2_header = std::string(split->header);
    state->combined_nonce = std::string(*attributes.nonce) + server_nonce;
    state->client_first_bare = std::string(split->bare);
    // Must come before the credentials are moved into the state, since salt and iteration count
    // are read from them here.
    state->server_first = "r=" + state->combined_nonce +
                          ",s=" + kivdb::base64_encode(credentials.salt.bytes()) +
                          ",i=" + std::to_string(credentials.iterations);
    state->credentials = std::move(credentials);
    wipe(server_nonce);
    // A copy, because the state must keep the very text sent: it becomes part of the AuthMessage.
    std::string message = state->server_first;
    return ScramServerFirst{std::move(state), std::move(message)};
}

kivdb::Result<std::string> scram_verify_client_final(const ScramServerState& state,
                                                     std::string_view client_final) {
    const Attributes attributes = read_attributes(client_final);
    if (!attributes.proof || attributes.proof->empty()) {
        return kivdb::Error{"Missing client proof (p=) in client-final-message"};
    }
    // An absent r= is an empty optional, which never equals a string, so it fails here too; the c=
    // check below works the same way.
    if (attributes.nonce != std::string_view(state.combined_nonce)) {
        return kivdb::Error{"Server nonce mismatch — possible MITM attack"};
    }
    if (attributes.channel_bind != kivdb::base64_encode(kivdb::as_bytes(state.gs2_header))) {
        return kivdb::Error{"e=channel-bindings-dont-match"};
    }
    auto proof = kivdb::base64_decode(*attributes.proof);
    if (!proof) return kivdb::Error{"Malformed client-final-message"};
    kivdb::ZeroOnExit wipe_proof(*proof);
    // The XOR loop below reads one proof byte per digest byte, so another length must stop here.
    if (proof->size() != kivdb::kSha256DigestSize) {
        return kivdb::Error{"Invalid client proof length: " + std::to_string(proof->size()) +
                            " (expected 32)"};
    }
    // The signature covers the final message up to its proof: "c=biws,r=abcXYZ,p=..." contributes
    // "c=biws,r=abcXYZ". A message whose only p= comes first has no such comma and is refused.
    const std::size_t proof_at = client_final.rfind(",p=");
    if (proof_at == std::string_view::npos) return kivdb::Error{"Malformed client-final-message"};

    std::string auth_message = state.client_first_bare + ',' + state.server_first + ',' +
                               std::string(client_final.substr(0, proof_at));
    kivdb::ZeroOnExit wipe_auth_message(auth_message);
    kivdb::Sha256Digest client_signature =
        kivdb::hmac_sha256(state.credentials.stored_key.bytes, kivdb::as_bytes(auth_message));
    kivdb::ZeroOnExit wipe_signature(client_signature);
    kivdb::Sha256Digest client_key;
    kivdb::ZeroOnExit wipe_client_key(client_key);
    // The proof is the client key XORed with this signature, so a second XOR gives the key back:
    // 0x5A ^ 0x0F is 0x55, and 0x55 ^ 0x0F is 0x5A.
    for (std::size_t i = 0; i < client_key.size(); ++i) {
        client_key[i] = (*proof)[i] ^ client_signature[i];
    }
    kivdb::Sha256Digest client_key_digest = kivdb::sha256_digest(client_key);
    kivdb::ZeroOnExit wipe_digest(client_key_digest);
    if (!kivdb::constant_time_equal(client_key_digest, state.credentials.stored_key.bytes)) {
        return kivdb::Error{"SCRAM authentication failed — invalid password"};
    }
    // Covers the same AuthMessage with the other key, so the client can check the server in turn.
    kivdb::Sha256Digest server_signature =
        kivdb::hmac_sha256(state.credentials.server_key.bytes, kivdb::as_bytes(auth_message));
    kivdb::ZeroOnExit wipe_server_signature(server_signature);
    return "v=" + kivdb::base64_encode(server_signature);
}

}  // namespace qorkiv
