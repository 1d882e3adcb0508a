// SCRAM-SHA-256: the RFC 7677 exchange replayed, credentials and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "kiv_scram/scram_credentials.h"
#include "kiv_scram/scram_exchange.h"

namespace kivdb::test {
namespace {

using qorkiv::ScramCredentials;

// The worked example of RFC 7677 section 3.
constexpr std::string_view kSalt = "W22ZaJ0SNY7soEsUEjb6gQ==";
// The n,, in front is the GS2 header, and kClientFinal repeats it in encoded form as c=biws.
// Changing the header here means changing that attribute as well, or the exchange is refused for
// its channel binding.
constexpr std::string_view kClientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
// Passing a fixed nonce in place of a random one makes the transcript repeatable. It is appended
// to the client's nonce, and the joined text is the r= value in kServerFirst and kClientFinal.
constexpr std::string_view kServerNonce = "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
constexpr std::string_view kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// The proof is computed over the earlier messages as well as this one, so p= holds only for
// exactly this nonce, salt, count and password. Editing one of them in the constants above
// invalidates it.
constexpr std::string_view kClientFinal =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
constexpr std::string_view kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
// The layout is scheme$count:salt$stored key:server key. Salt and count are those of kServerFirst,
// so credentials read from this text must produce the same server-first message as those derived
// from the password.
constexpr std::string_view kVerifier =
    "SCRAM-SHA-256$4096:W22ZaJ0SNY7soEsUEjb6gQ==$WG5d8oPm3OtcPnkdi4Uo7BkeZkBFzpcXkuLmtbsT4qY=:"
    "wfPLwcE6nTWhTAmQ7tl2KeoiWGPlZqQxSrmfPwDl2dU=";

// The derivation has no random part, since salt and count are given, so repeated calls yield equal
// credentials. The decoded salt is dereferenced unchecked, which requires kSalt to stay valid
// base64.
ScramCredentials pencil_credentials() {
    return qorkiv::scram_credentials_derive("pencil", *base64_decode(kSalt), 4096);
}

// Runs the first half of the exchange and returns both the message for the client and the state
// that scram_verify_client_final later needs. The credentials are taken by value and moved on, so
// a caller that wants to keep its own passes a copy.
qorkiv::ScramServerFirst rfc_server_first(ScramCredentials credentials) {
    auto first = qorkiv::scram_server_first_with_nonce(kClientFirst, std::move(credentials),
                                                       std::string(kServerNonce));
    EXPECT_TRUE(first.ok()) << first.error();
    return std::move(first).value();
}

}  // namespace

TEST(Scram, Rfc7677ExchangeFromPassword) {
    const ScramCredentials credentials = pencil_credentials();
    // Comparing the verifier text before the exchange separates the two possible faults: a
    // mismatch here points at the key derivation, a later one at the message handling.
    EXPECT_EQ(qorkiv::scram_verifier_string(credentials), kVerifier);
    auto first = rfc_server_first(credentials);
    EXPECT_EQ(first.message, kServerFirst);
    // The client-final text alone proves nothing. It is checked against the state kept from the
    // server-first step, which ties the proof to this nonce and these credentials.
    auto final_message = qorkiv::scram_verify_client_final(*first.state, kClientFinal);
    ASSERT_TRUE(final_message.ok()) << final_message.error();
    EXPECT_EQ(*final_message, kServerFinal);
}

TEST(Scram, Rfc7677ExchangeFromVerifierText) {
    // The verifier text goes in where a password would. It has to be recognised and its keys taken
    // as they are: hashing it as a password would draw a new salt, and the comparison with
    // kServerFinal would fail.
    auto credentials = qorkiv::scram_credentials_from_password(kVerifier);
    ASSERT_TRUE(credentials.ok());
    auto first = rfc_server_first(std::move(*credentials));
    EXPECT_EQ(*qorkiv::scram_verify_client_final(*first.state, kClientFinal), kServerFinal);
    // Attributes after the proof take no part in the AuthMessage.
    const std::string trailing = std::string(kClientFinal) + ",x=ignored";
    // The same state is verified a second time here, so a successful verification must leave it
    // fit for another one.
    EXPECT_EQ(*qorkiv::scram_verify_client_final(*first.state, trailing), kServerFinal);
}

TEST(Scram, VerifierTextRoundTripAndMalformedVerifiers) {
    auto derived = qorkiv::scram_credentials_from_password("secret");
    ASSERT_TRUE(derived.ok());
    EXPECT_EQ(derived->iterations, 4096u);
    EXPECT_EQ(derived->salt.size(), 16u);
    // Writing the derived credentials out and parsing them back must lose nothing. Salt, both keys
    // and the count are compared one by one because the salt is random and no fixed text could be
    // expected.
    const std::string text = qorkiv::scram_verifier_string(*derived);
    auto read = qorkiv::scram_parse_verifier(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->salt.bytes(), derived->salt.bytes());
    EXPECT_EQ(read->stored_key.bytes, derived->stored_key.bytes);
    EXPECT_EQ(read->server_key.bytes, derived->server_key.bytes);
    EXPECT_EQ(read->iterations, 4096u);

    // The count is written as +0: a leading plus sign is accepted and zero is a legal value, not a
    // malformed one. The parser therefore sets no lower limit on iterations.
    auto zero = qorkiv::scram_parse_verifier(
        "SCRAM-SHA-256$+0:c2FsdA==$WG5d8oPm3OtcPnkdi4Uo7BkeZkBFzpcXkuLmtbsT4qY=:"
        "wfPLwcE6nTWhTAmQ7tl2KeoiWGPlZqQxSrmfPwDl2dU=");
    ASSERT_TRUE(zero.has_value());
    // The user name may be empty. Client nonce a and server nonce B join to r=aB, and the zero
    // count is sent as i=0 without being replaced by a default.
    auto first = qorkiv::scram_server_first_with_nonce("n,,n=,r=a", std::move(*zero), "B");
    EXPECT_EQ(first->message, "r=aB,s=c2FsdA==,i=0");

    // In base64, 31 bytes and 32 bytes both take 44 characters, so the short key looks right by
    // length. Only a check of the decoded size can refuse it.
    const std::string short_key = base64_encode(std::vector<std::uint8_t>(31, 7));
    const std::string good_key = base64_encode(std::vector<std::uint8_t>(32, 7));
    // Each text spoils one thing: a 31-byte stored key, no colon between the keys, an empty count,
    // a count of 4294967296 (one more than 32 unsigned bits hold), a negative count, a character
    // outside base64 in the salt, a lower-case scheme name, and missing separators around the
    // salt.
    for (const std::string& bad : {
             "SCRAM-SHA-256$4096:c2FsdA==$" + short_key + ":" + good_key,
             "SCRAM-SHA-256$4096:c2FsdA==$" + good_key + good_key,
             "SCRAM-SHA-256$:c2FsdA==$" + good_key + ":" + good_key,
             "SCRAM-SHA-256$4294967296:c2FsdA==$" + good_key + ":" + good_key,
             "SCRAM-SHA-256$-1:c2FsdA==$" + good_key + ":" + good_key,
             "SCRAM-SHA-256$4096:c2Fsd!==$" + good_key + ":" + good_key,
             "scram-sha-256$4096:c2FsdA==$" + good_key + ":" + good_key,
             "SCRAM-SHA-256$4096c2FsdA==" + good_key + ":" + good_key,
         }) {
        EXPECT_FALSE(qorkiv::scram_parse_verifier(bad).has_value()) << bad;
        // Such a text is a plain password: a fresh salt at 4096 iterations.
        auto as_password = qorkiv::scram_credentials_from_password(bad);
        ASSERT_TRUE(as_password.ok());
        EXPECT_EQ(as_password->iterations, 4096u);
        // The salt size is the telling check. Several of these texts name 4096 iterations
        // themselves, but their intact salt decodes to 4 bytes, so 16 shows that it was not taken
        // over.
        EXPECT_EQ(as_password->salt.size(), 16u);
    }
}

// Both keys come from the salted password, so a different salt must change both. Two random
// 16-byte salts are equal with negligible chance, which is why plain inequality is a stable check.
TEST(Scram, DerivationsUseFreshSalts) {
    auto a = qorkiv::scram_credentials_from_password("same");
    auto b = qorkiv::scram_credentials_from_password("same");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->salt.bytes(), b->salt.bytes());
    EXPECT_NE(a->stored_key.bytes, b->stored_key.bytes);
    EXPECT_NE(a->server_key.bytes, b->server_key.bytes);
}

TEST(Scram, ClientFirstHeadersAndNonce) {
    struct Case {
        std::string_view client_first;
        std::string_view error;  // empty: accepted
    };
    // The header is judged before the nonce. A leading p= is answered as channel binding even when
    // the rest of the header is missing, while an authorization name (a=) or a missing comma makes
    // the header invalid. The text n,, is a complete header with nothing behind it, so it gets as
    // far as the nonce error.
    const Case cases[] = {
        {"n,,n=,r=abc", ""},
        {"y,,n=,r=abc", ""},  // libpq over TLS when PLUS is not offered
        {"p=tls-server-end-point,,n=,r=abc", "e=channel-binding-not-supported"},
        {"p=", "e=channel-binding-not-supported"},
        {"n,a=admin,n=,r=abc", "e=invalid-gs2-header"},
        {"n,", "e=invalid-gs2-header"},
        {"", "e=invalid-gs2-header"},
        {"n,,n=user", "Missing client nonce (r=) in client-first-message"},
        {"n,,", "Missing client nonce (r=) in client-first-message"},
    };
    for (const auto& c : cases) {
        // This entry point picks its own server nonce, so the message can't be compared whole. The
        // checks below cover the known start, the length of the nonce and the known end.
        auto first = qorkiv::scram_server_first(c.client_first, pencil_credentials());
        if (c.error.empty()) {
            ASSERT_TRUE(first.ok()) << c.client_first << ": " << first.error();
            EXPECT_TRUE(first->message.starts_with("r=abc")) << first->message;
            // "r=", 3 client characters and 32 of server nonce, then the salt and count.
            EXPECT_EQ(first->message.find(','), 2u + 35u);
            EXPECT_TRUE(first->message.ends_with(",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"));
        } else {
            ASSERT_FALSE(first.ok()) << c.client_first;
            EXPECT_EQ(first.error(), c.error) << c.client_first;
        }
    }
    // The last r= attribute names the client nonce.
    auto twice =
        qorkiv::scram_server_first_with_nonce("n,,n=,r=one,r=two", pencil_credentials(), "S");
    // Eight characters reach past the nonce into the next attribute. That shows that nothing of
    // r=one was kept and that the nonce ends right after the S.
    EXPECT_EQ(twice->message.substr(0, 8), "r=twoS,s");
}

TEST(Scram, ClientFinalRefusals) {
    // One state serves all the cases below, so a refusal must not depend on the ones before it.
    auto first = rfc_server_first(pencil_credentials());
    const std::string nonce = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    const std::string proof = "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
    // These 32 bytes have the right length, so this proof passes the format and size checks and is
    // refused only by the comparison itself.
    const std::string wrong_proof = "p=" + base64_encode(std::vector<std::uint8_t>(32, 1));
    struct Case {
        std::string client_final;
        std::string error;
    };
    // An empty p= counts as missing, and an absent r= is answered like a wrong one. An absent c=
    // is likewise answered like one that differs from the header sent first. Four base64
    // characters decode to 3 bytes, hence the length in that message. A proof placed at the front
    // is malformed, not missing, because p= has to follow the other attributes.
    const Case cases[] = {
        {"c=biws," + nonce, "Missing client proof (p=) in client-final-message"},
        {"c=biws," + nonce + ",p=", "Missing client proof (p=) in client-final-message"},
        {"c=biws,r=XrOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0," + proof,
         "Server nonce mismatch — possible MITM attack"},
        {"c=biws," + proof, "Server nonce mismatch — possible MITM attack"},
        {"c=eSws," + nonce + "," + proof, "e=channel-bindings-dont-match"},
        {nonce + "," + proof, "e=channel-bindings-dont-match"},
        {"c=biws," + nonce + ",p=AAAA", "Invalid client proof length: 3 (expected 32)"},
        {"c=biws," + nonce + ",p=not base64", "Malformed client-final-message"},
        {"p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=,c=biws," + nonce,
         "Malformed client-final-message"},
        {"c=biws," + nonce + "," + wrong_proof, "SCRAM authentication failed — invalid password"},
    };
    for (const auto& c : cases) {
        auto result = qorkiv::scram_verify_client_final(*first.state, c.client_final);
        ASSERT_FALSE(result.ok()) << c.client_final;
        EXPECT_EQ(result.error(), c.error) << c.client_final;
    }
}

TEST(Scram, WrongPasswordFailsAndRightOneGivesSignature) {
    // The server holds keys for pencil2 while the client's proof was made with pencil.
    // Server-first carries only nonce, salt and count, so it comes out the same and the difference
    // shows up only at client-final.
    auto wrong =
        rfc_server_first(qorkiv::scram_credentials_derive("pencil2", *base64_decode(kSalt), 4096));
    auto refused = qorkiv::scram_verify_client_final(*wrong.state, kClientFinal);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "SCRAM authentication failed — invalid password");

    auto right = rfc_server_first(pencil_credentials());
    auto accepted = qorkiv::scram_verify_client_final(*right.state, kClientFinal);
    ASSERT_TRUE(accepted.ok());
    // The answer is v= followed by a 32-byte signature in base64: 32 bytes round up to 11 groups
    // of 3, and 11 times 4 is 44 characters.
    EXPECT_EQ(accepted->size(), 2u + 44u);
}

}  // namespace kivdb::test
