// Dilithium3 key generation, deterministic signing and verification.
#include "crypto/dilithium3.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "crypto/dilithium3_poly.h"
#include "crypto/dilithium3_samplers.h"
#include "crypto/keccak.h"

namespace kivdb {
namespace {

using namespace dilithium3;

// Key generation stretches a seed into a matrix A and short secret vectors s1 and s2, and
// publishes the high part of t = A*s1 + s2. Signing hides c*s1 behind a fresh mask and retries
// until the result passes its bounds, then adds hints that stand in for the part of t the verifier
// lacks. Verification rebuilds the same high bits from the signature, the hints and the public
// key, and compares challenge hashes. Products are formed on transformed polynomials. The sampler
// choice must be the same in all three steps.
constexpr std::size_t kRhoSize = 32;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kTrSize = 32;
constexpr std::size_t kCrhSize = 64;  // rho', rho'' and mu
constexpr std::size_t kChallengeSeedSize = 32;

// Packed sizes of one polynomial.
constexpr std::size_t kT1Bytes = 320;   // 10 bits
constexpr std::size_t kEtaBytes = 128;  // 4 bits
constexpr std::size_t kT0Bytes = 416;   // 13 bits
constexpr std::size_t kZBytes = 640;    // 20 bits
constexpr std::size_t kW1Bytes = 128;   // 4 bits

// Offsets in the secret key and the signature.
constexpr std::size_t kSkKey = kRhoSize;
// The secret key holds rho at 0, the signing key at 32, tr at 64, s1 at 96, s2 at 736 and t0 at
// 1504, and ends at 4000. The asserts tie these layouts to the public sizes.
constexpr std::size_t kSkTr = kSkKey + kKeySize;
constexpr std::size_t kSkS1 = kSkTr + kTrSize;
constexpr std::size_t kSkS2 = kSkS1 + kL * kEtaBytes;
constexpr std::size_t kSkT0 = kSkS2 + kK * kEtaBytes;
static_assert(kSkT0 + kK * kT0Bytes == kDilithium3SecretKeySize);
constexpr std::size_t kSigZ = kChallengeSeedSize;
constexpr std::size_t kSigHints = kSigZ + kL * kZBytes;
// The hint area is kOmega positions followed by one running count per polynomial, at 3232 and 3287
// in the signature.
constexpr std::size_t kSigCounts = kSigHints + kOmega;
static_assert(kSigCounts + kK == kDilithium3SignatureSize);
static_assert(kRhoSize + kK * kT1Bytes == kDilithium3PublicKeySize);

std::int32_t mod_q(std::int64_t a) {
    // The % operator keeps the sign of its left side, so a negative remainder is lifted by q: -1
    // becomes q - 1.
    std::int64_t r = a % kQ;
    return static_cast<std::int32_t>(r < 0 ? r + kQ : r);
}

std::vector<std::uint8_t> shake256_of(std::initializer_list<ByteView> parts, std::size_t len) {
    KeccakState state = shake256_init();
    // Parts are absorbed back to back with no separator. Callers keep this unambiguous by putting
    // the message, the one part of free length, last.
    for (ByteView part : parts) shake_absorb(state, part);
    std::vector<std::uint8_t> out(len);
    shake_squeeze(state, out.data(), out.size());
    return out;
}

std::array<std::uint8_t, 2> nonce_bytes(std::uint16_t nonce) {
    return {static_cast<std::uint8_t>(nonce), static_cast<std::uint8_t>(nonce >> 8)};
}

// ---- Samplers -------------------------------------------------------------------------------

// Uniform coefficients below q from SHAKE-128(rho, j, i), three bytes (23 bits) at a time.
void sample_uniform(ByteView rho, std::uint8_t column, std::uint8_t row, Poly& a) {
    KeccakState state = shake128_init();
    shake_absorb(state, rho);
    const std::array<std::uint8_t, 2> index = {column, row};
    shake_absorb(state, index);
    for (std::size_t filled = 0; filled < kN;) {
        std::array<std::uint8_t, 3> b{};
        shake_squeeze(state, b.data(), b.size());
        // Clearing the top bit leaves a 23-bit value. One that is not below q is thrown away
        // rather than reduced, which would favour small coefficients; the loop then reads on in
        // the stream.
        const std::int32_t v = b[0] | (b[1] << 8) | ((b[2] & 0x7F) << 16);
        if (v < kQ) a[filled++] = v;
    }
}

void expand_matrix(ByteView rho, Dilithium3Samplers samplers, Matrix& a) {
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t j = 0; j < kL; ++j) {
            sample_uniform(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i),
                           a[i][j]);
            // Shipped takes the samples as ordinary coefficients and transforms them; the other
            // choice uses them as already transformed. One rho therefore gives two different
            // matrices, and keys of one kind do not work with the other.
            if (samplers == Dilithium3Samplers::Shipped) ntt_forward(a[i][j]);
        }
    }
}

KeccakState short_stream(ByteView seed, std::uint16_t nonce) {
    KeccakState state = shake256_init();
    shake_absorb(state, seed);
    // The nonce gives every polynomial drawn from one seed its own stream.
    shake_absorb(state, nonce_bytes(nonce));
    return state;
}

// Coefficient j: ones among the low four bits of byte j minus ones among the high four.
void sample_short_cbd(ByteView seed, std::uint16_t nonce, Poly& a) {
    KeccakState state = short_stream(seed, nonce);
    std::array<std::uint8_t, kN> bytes{};
    shake_squeeze(state, bytes.data(), bytes.size());
    for (std::size_t j = 0; j < kN; ++j) {
        // Byte 0x0f gives 4, 0xf0 gives -4 and 0x31 gives 1 - 2 = -1, so results stay within -4 to
        // 4.
        a[j] = std::popcount(static_cast<unsigned>(bytes[j] & 15)) -
               std::popcount(static_cast<unsigned>(bytes[j] >> 4));
    }
}

// The round-3 sampler: each nibble below 9 gives the coefficient 4 - nibble.
void sample_short_rejection(ByteView seed, std::uint16_t nonce, Poly& a) {
    KeccakState state = short_stream(seed, nonce);
    for (std::size_t filled = 0; filled < kN;) {
        std::uint8_t b = 0;
        shake_squeeze(state, &b, 1);
        for (std::int32_t nibble : {b & 15, b >> 4}) {
            // Nibble 0 gives 4, 8 gives -4, and 9 to 15 are skipped. The second test is needed
            // because the low nibble may fill the last place while the high one is still to come.
            if (nibble < 9 && filled < kN) a[filled++] = kEta - nibble;
        }
    }
}

void sample_short(ByteView seed, std::uint16_t nonce, Dilithium3Samplers samplers, Poly& a) {
    if (samplers == Dilithium3Samplers::Shipped) {
        sample_short_cbd(seed, nonce, a);
    } else {
        sample_short_rejection(seed, nonce, a);
    }
}

// Polynomial i of the masking vector for attempt `kappa`.
void expand_mask(ByteView seed, std::uint16_t nonce, Poly& a) {
    KeccakState state = short_stream(seed, nonce);
    std::array<std::uint8_t, kZBytes> bytes{};
    shake_squeeze(state, bytes.data(), bytes.size());
    unpack_offset(bytes.data(), kGamma1, 20, a);
}

// 49 coefficients of +-1 placed by a Fisher-Yates walk over SHAKE-256(c~).
void sample_challenge(ByteView seed, Poly& c) {
    KeccakState state = shake256_init();
    shake_absorb(state, seed);
    std::array<std::uint8_t, 8> sign_bytes{};
    shake_squeeze(state, sign_bytes.data(), sign_bytes.size());
    std::uint64_t signs = 0;
    // The first eight bytes become 64 sign bits, used from the lowest up; the 49 placements need
    // no more.
    for (std::size_t i = 0; i < 8; ++i) signs |= std::uint64_t{sign_bytes[i]} << (8 * i);
    c.fill(0);
    for (std::size_t i = kN - kTau; i < kN; ++i) {
        std::uint8_t b = 0;
        // Redraws until b is at most i, so every place up to i is equally likely. With i = 207 and
        // b = 5, c[5] moves to c[207] and a new sign goes into c[5]; each round adds exactly one
        // nonzero coefficient.
        do {
            shake_squeeze(state, &b, 1);
        } while (b > i);
        c[i] = c[b];
        c[b] = (signs & 1) ? -1 : 1;
        signs >>= 1;
    }
}

// ---- Vector helpers -------------------------------------------------------------------------

template <std::size_t M>
void ntt_all(std::array<Poly, M>& v) {
    for (auto& p : v) ntt_forward(p);
}

// out = A * v for a transformed v, back in ordinary form and normalised.
void matrix_times(const Matrix& a, const PolyVecL& v_hat, PolyVecK& out) {
    for (std::size_t i = 0; i < kK; ++i) {
        // The first product overwrites out and the others add to it, so out needs no clearing. The
        // sum is reduced before the inverse transform.
        pointwise(out[i], a[i][0], v_hat[0]);
        for (std::size_t j = 1; j < kL; ++j) pointwise_add(out[i], a[i][j], v_hat[j]);
        reduce(out[i]);
        ntt_inverse(out[i]);
        normalise(out[i]);
    }
}

// c * s for transformed c and s, as centred coefficients.
void challenge_times(const Poly& c_hat, const Poly& s_hat, Poly& out) {
    pointwise(out, c_hat, s_hat);
    ntt_inverse(out);
    normalise(out);
    // The bound checks and sums that follow need signed values: q - 1 has to count as -1, not as a
    // huge coefficient.
    for (auto& x : out) x = centered(x);
}

void pack_w1(const PolyVecK& w1, std::uint8_t* out) {
    for (std::size_t i = 0; i < kK; ++i) pack_plain(w1[i], 4, out + i * kW1Bytes);
}

std::vector<std::uint8_t> challenge_seed(ByteView mu, const PolyVecK& w1) {
    // Signer and verifier both come through here, so the packing of w1 must be identical for a
    // signature to match.
    std::array<std::uint8_t, kK * kW1Bytes> packed{};
    pack_w1(w1, packed.data());
    return shake256_of({mu, packed}, kChallengeSeedSize);
}

// ---- Key generation -------------------------------------------------------------------------

struct KeygenWork {
    Matrix a;
    // s1 is kept beside its transformed copy because the secret key stores the ordinary form.
    PolyVecL s1, s1_hat;
    PolyVecK s2, t, t1, t0;
};

// ---- Signing ----------------------------------------------------------------------------------

struct SignWork {
    Matrix a;
    // The matrix and the three transformed secrets are filled once per signature; the other fields
    // are overwritten by each attempt.
    PolyVecL s1_hat, y, y_hat, z;
    PolyVecK s2_hat, t0_hat, w, w1, w0, cs2, ct0, hints;
    Poly c, c_hat;
};

void unpack_secret(const Dilithium3SecretKey& sk, SignWork& work) {
    for (std::size_t i = 0; i < kL; ++i) {
        // The _hat fields first receive ordinary coefficients and are transformed in place at the
        // end of this function.
        unpack_offset(sk.data() + kSkS1 + i * kEtaBytes, kEta, 4, work.s1_hat[i]);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        unpack_offset(sk.data() + kSkS2 + i * kEtaBytes, kEta, 4, work.s2_hat[i]);
        // The offset 1 << 12 and the 13 bits must match the packing in dilithium3_keygen.
        unpack_offset(sk.data() + kSkT0 + i * kT0Bytes, 1 << 12, 13, work.t0_hat[i]);
    }
    ntt_all(work.s1_hat);
    ntt_all(work.s2_hat);
    ntt_all(work.t0_hat);
}

bool any_exceeds(const auto& vec, std::int32_t bound) {
    for (const Poly& p : vec) {
        for (std::int32_t x : p) {
            // A coefficient equal to the bound already counts as exceeding it. Values must be
            // centred, not in the range 0 to q - 1.
            if (x >= bound || x <= -bound) return true;
        }
    }
    return false;
}

// One attempt; false when one of its checks rejects it.
bool try_sign(SignWork& w, ByteView mu, ByteView rho2, std::uint16_t kappa,
              Dilithium3Signature& sig) {
    for (std::size_t i = 0; i < kL; ++i) {
        // Attempt 0 uses nonces 0 to 4 and attempt 1 uses 5 to 9, so a retry draws a new mask
        // instead of repeating the rejected one.
        expand_mask(rho2, static_cast<std::uint16_t>(kL * kappa + i), w.y[i]);
    }
    // The ordinary y is still needed for z below, so a copy is transformed.
    w.y_hat = w.y;
    ntt_all(w.y_hat);
    matrix_times(w.a, w.y_hat, w.w);
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t n = 0; n < kN; ++n) w.w1[i][n] = decompose(w.w[i][n], w.w0[i][n]);
    }
    // The challenge depends on the message and on the high bits of w only, which is the part the
    // verifier can rebuild.
    const std::vector<std::uint8_t> c_tilde = challenge_seed(mu, w.w1);
    sample_challenge(c_tilde, w.c);
    w.c_hat = w.c;
    ntt_forward(w.c_hat);

    for (std::size_t i = 0; i < kL; ++i) {
        challenge_times(w.c_hat, w.s1_hat[i], w.z[i]);
        for (std::size_t n = 0; n < kN; ++n) w.z[i][n] += w.y[i][n];
    }
    // A z near the edge of the mask's range would tell something about s1, so the attempt is
    // dropped. Verification applies the same bound.
    if (any_exceeds(w.z, kGamma1 - kBeta)) return false;

    for (std::size_t i = 0; i < kK; ++i) challenge_times(w.c_hat, w.s2_hat[i], w.cs2[i]);
    PolyVecK& r0 = w.hints;  // scratch until the hints are made
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t n = 0; n < kN; ++n) r0[i][n] = w.w0[i][n] - w.cs2[i][n];
    }
    // Within this bound, subtracting c*s2 leaves the high bits of w unchanged, so the verifier
    // arrives at the same w1.
    if (any_exceeds(r0, kGamma2 - kBeta)) return false;

    for (std::size_t i = 0; i < kK; ++i) challenge_times(w.c_hat, w.t0_hat[i], w.ct0[i]);
    // Keeps the shift by c*t0 small enough for a one-bit hint to undo.
    if (any_exceeds(w.ct0, kGamma2)) return false;

    std::size_t ones = 0;
    std::size_t written = 0;
    // A rejected attempt may have left positions here, and decode_hints refuses nonzero bytes in
    // the unused places.
    std::memset(sig.data() + kSigHints, 0, kOmega + kK);
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t n = 0; n < kN; ++n) {
            std::int32_t low = 0;
            const std::int32_t r = mod_q(std::int64_t{w.w[i][n]} - w.cs2[i][n]);
            const std::int32_t shifted = mod_q(std::int64_t{r} + w.ct0[i][n]);
            // The verifier can only compute w - c*s2 + c*t0, since it does not know t0. A hint
            // marks each coefficient where that addition changes the high part.
            if (decompose(r, low) == decompose(shifted, low)) continue;
            // Tested before the write, so positions never run into the counts that follow them.
            if (++ones > kOmega) return false;
            sig[kSigHints + written++] = static_cast<std::uint8_t>(n);
        }
        // The count is a running total: polynomials with 3, 0 and 2 hints store 3, 3 and 5.
        sig[kSigCounts + i] = static_cast<std::uint8_t>(written);
    }
    std::memcpy(sig.data(), c_tilde.data(), kChallengeSeedSize);
    for (std::size_t i = 0; i < kL; ++i) {
        pack_offset(w.z[i], kGamma1, 20, sig.data() + kSigZ + i * kZBytes);
    }
    return true;
}

// ---- Verification -----------------------------------------------------------------------------

struct VerifyWork {
    Matrix a;
    PolyVecL z;
    PolyVecK t1_hat, w, hints;
    Poly c_hat, product;
};

bool decode_hints(const Dilithium3Signature& sig, PolyVecK& hints) {
    std::size_t previous = 0;
    for (std::size_t i = 0; i < kK; ++i) {
        hints[i].fill(0);
        const std::size_t count = sig[kSigCounts + i];
        // Running totals cannot fall or pass kOmega; this also keeps the reads below inside the
        // position area.
        if (count < previous || count > kOmega) return false;
        for (std::size_t j = previous; j < count; ++j) {
            // Positions must rise strictly within one polynomial, so 7, 7 or 9, 7 is refused and
            // each hint set has one encoding. The first position has no predecessor in its own
            // polynomial and is not compared.
            if (j > previous && sig[kSigHints + j] <= sig[kSigHints + j - 1]) return false;
            hints[i][sig[kSigHints + j]] = 1;
        }
        previous = count;
    }
    for (std::size_t j = previous; j < kOmega; ++j) {
        if (sig[kSigHints + j] != 0) return false;
    }
    return true;
}

}  // namespace

Dilithium3KeyPair dilithium3_keygen(const Dilithium3Seed& seed, Dilithium3Samplers samplers) {
    // The seed is stretched to 128 bytes: 32 for rho, 64 for the short vectors and 32 for the
    // signing key. The views below point into this vector, which has to outlive them.
    const std::vector<std::uint8_t> expanded = shake256(seed, kRhoSize + kCrhSize + kKeySize);
    const ByteView rho(expanded.data(), kRhoSize);
    const ByteView rho1(expanded.data() + kRhoSize, kCrhSize);
    const ByteView key(expanded.data() + kRhoSize + kCrhSize, kKeySize);

    auto work = std::make_unique<KeygenWork>();
    KeygenWork& w = *work;
    expand_matrix(rho, samplers, w.a);
    for (std::size_t i = 0; i < kL; ++i) {
        sample_short(rho1, static_cast<std::uint16_t>(i), samplers, w.s1[i]);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        // Nonces go on after s1's, 5 to 10 after 0 to 4, because both vectors share one seed.
        sample_short(rho1, static_cast<std::uint16_t>(kL + i), samplers, w.s2[i]);
    }
    w.s1_hat = w.s1;
    ntt_all(w.s1_hat);
    matrix_times(w.a, w.s1_hat, w.t);

    Dilithium3KeyPair pair;
    std::memcpy(pair.public_key.data(), rho.data(), kRhoSize);
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t n = 0; n < kN; ++n) {
            // Splits t into t1 * 2^13 + t0, so 8193 gives t1 = 1 and t0 = 1. Only t1 is published;
            // t0 goes into the secret key. s2 may be negative, hence mod_q first.
            power2round(mod_q(std::int64_t{w.t[i][n]} + w.s2[i][n]), w.t1[i][n], w.t0[i][n]);
        }
        pack_plain(w.t1[i], 10, pair.public_key.data() + kRhoSize + i * kT1Bytes);
    }
    // Hashes the finished public key, so it must follow the loop that packs t1.
    const std::vector<std::uint8_t> tr = shake256(pair.public_key, kTrSize);

    std::uint8_t* sk = pair.secret_key.data();
    std::memcpy(sk, rho.data(), kRhoSize);
    std::memcpy(sk + kSkKey, key.data(), kKeySize);
    std::memcpy(sk + kSkTr, tr.data(), kTrSize);
    for (std::size_t i = 0; i < kL; ++i) pack_offset(w.s1[i], kEta, 4, sk + kSkS1 + i * kEtaBytes);
    for (std::size_t i = 0; i < kK; ++i) {
        pack_offset(w.s2[i], kEta, 4, sk + kSkS2 + i * kEtaBytes);
        pack_offset(w.t0[i], 1 << 12, 13, sk + kSkT0 + i * kT0Bytes);
    }
    return pair;
}

Dilithium3Signature dilithium3_sign(const Dilithium3SecretKey& secret_key, ByteView message,
                                    Dilithium3Samplers samplers) {
    auto work = std::make_unique<SignWork>();
    expand_matrix(ByteView(secret_key.data(), kRhoSize), samplers, work->a);
    unpack_secret(secret_key, *work);
    // The message is bound to the public key through its hash tr; the verifier derives the same mu
    // from the public key itself.
    const std::vector<std::uint8_t> mu =
        shake256_of({ByteView(secret_key.data() + kSkTr, kTrSize), message}, kCrhSize);
    // The mask seed comes from the secret signing key and mu alone, so signing the same message
    // again gives the same signature.
    const std::vector<std::uint8_t> rho2 =
        shake256_of({ByteView(secret_key.data() + kSkKey, kKeySize), mu}, kCrhSize);
    Dilithium3Signature sig{};
    // The loop has no body: each rejected attempt only raises kappa, and the work area and
    // signature buffer are reused.
    for (std::uint16_t kappa = 0; !try_sign(*work, mu, rho2, kappa, sig); ++kappa) {
    }
    return sig;
}

Status dilithium3_verify(const Dilithium3PublicKey& public_key, ByteView message,
                         const Dilithium3Signature& signature, Dilithium3Samplers samplers) {
    auto work = std::make_unique<VerifyWork>();
    VerifyWork& w = *work;
    for (std::size_t i = 0; i < kK; ++i) {
        unpack_plain(public_key.data() + kRhoSize + i * kT1Bytes, 10, w.t1_hat[i]);
        // Puts t1 back at its scale in t; the dropped low part is what the hints make up for.
        for (auto& x : w.t1_hat[i]) x <<= kDroppedBits;
        ntt_forward(w.t1_hat[i]);
    }
    for (std::size_t i = 0; i < kL; ++i) {
        unpack_offset(signature.data() + kSigZ + i * kZBytes, kGamma1, 20, w.z[i]);
    }
    if (!decode_hints(signature, w.hints)) return Error{"Invalid signature format"};
    // Has to come before z is transformed in place below, as the bound applies to ordinary
    // coefficients.
    if (any_exceeds(w.z, kGamma1 - kBeta)) return Error{"z norm too large"};

    const std::vector<std::uint8_t> tr = shake256(public_key, kTrSize);
    const std::vector<std::uint8_t> mu = shake256_of({tr, message}, kCrhSize);
    const ByteView c_tilde(signature.data(), kChallengeSeedSize);
    sample_challenge(c_tilde, w.c_hat);
    ntt_forward(w.c_hat);

    expand_matrix(ByteView(public_key.data(), kRhoSize), samplers, w.a);
    ntt_all(w.z);
    for (std::size_t i = 0; i < kK; ++i) {
        // Builds A*z - c*t1*2^13 in transformed form, which equals the signer's w - c*s2 + c*t0.
        pointwise(w.w[i], w.a[i][0], w.z[0]);
        for (std::size_t j = 1; j < kL; ++j) pointwise_add(w.w[i], w.a[i][j], w.z[j]);
        pointwise(w.product, w.c_hat, w.t1_hat[i]);
        for (std::size_t n = 0; n < kN; ++n) w.w[i][n] -= w.product[n];
        reduce(w.w[i]);
        ntt_inverse(w.w[i]);
        normalise(w.w[i]);
        // Replaces each coefficient by its corrected high part, so w holds the signer's w1 from
        // here on.
        for (std::size_t n = 0; n < kN; ++n) w.w[i][n] = use_hint(w.w[i][n], w.hints[i][n] != 0);
    }
    // One differing coefficient in w1, or another message, gives another hash, so this comparison
    // decides the result.
    const std::vector<std::uint8_t> expected = challenge_seed(mu, w.w);
    if (std::memcmp(expected.data(), c_tilde.data(), kChallengeSeedSize) != 0) {
        return Error{"Signature verification failed"};
    }
    return ok_status();
}

// The overloads without a sampler argument all use Shipped, so keys and signatures made through
// them fit together.
Dilithium3KeyPair dilithium3_keygen(const Dilithium3Seed& seed) {
    return dilithium3_keygen(seed, Dilithium3Samplers::Shipped);
}

Dilithium3Signature dilithium3_sign(const Dilithium3SecretKey& secret_key, ByteView message) {
    return dilithium3_sign(secret_key, message, Dilithium3Samplers::Shipped);
}

Status dilithium3_verify(const Dilithium3PublicKey& public_key, ByteView message,
                         const Dilithium3Signature& signature) {
    return dilithium3_verify(public_key, message, signature, Dilithium3Samplers::Shipped);
}

}  // namespace kivdb
