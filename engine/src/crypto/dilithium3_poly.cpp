// The ring Z_q[X]/(X^256 + 1) as Dilithium3 computes in it.
#include "crypto/dilithium3_poly.h"

namespace kivdb::dilithium3 {
namespace {

// Equals 4193792. A factor multiplied by it cancels the 2^-32 that montgomery_reduce brings in.
constexpr std::int64_t kMont = (std::int64_t{1} << 32) % kQ;
constexpr std::int32_t kQInv = 58728449;  // q^-1 mod 2^32
constexpr std::int32_t kRootOfUnity = 1753;
constexpr std::int32_t kInverseScale = 41978;  // 2^64 / 256 mod q

// Square-and-multiply; both running values stay below q after the first step, so their products
// fit easily in 64 bits.
constexpr std::int64_t pow_mod(std::int64_t base, unsigned exp) {
    std::int64_t result = 1;
    for (; exp; exp >>= 1, base = base * base % kQ) {
        if (exp & 1) result = result * base % kQ;
    }
    return result;
}

constexpr unsigned bit_reverse8(unsigned v) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
    return r;
}

// Powers of the root of unity in bit-reversed order, in Montgomery form, centred.
constexpr std::array<std::int32_t, kN> make_zetas() {
    std::array<std::int32_t, kN> z{};
    for (unsigned k = 0; k < kN; ++k) {
        std::int64_t v = pow_mod(kRootOfUnity, bit_reverse8(k)) * kMont % kQ;
        // Centring keeps each entry within q/2 in absolute value, which leaves room for the large
        // differences ntt_inverse multiplies by it.
        if (v > kQ / 2) v -= kQ;
        z[k] = static_cast<std::int32_t>(v);
    }
    return z;
}

constexpr std::array<std::int32_t, kN> kZetas = make_zetas();

// a * 2^-32 mod q, in (-q, q), for |a| < q * 2^31.
std::int32_t montgomery_reduce(std::int64_t a) {
    // t * q agrees with a in the low 32 bits, so the subtraction clears them and the shift divides
    // exactly. The product is unsigned because it is meant to wrap.
    const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) *
                                             static_cast<std::uint32_t>(kQInv));
    return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * kQ) >> 32);
}

std::int32_t reduce32(std::int32_t a) {
    const std::int32_t t = (a + (1 << 22)) >> 23;
    return a - t * kQ;
}

}  // namespace

void ntt_forward(Poly& a) {
    std::size_t k = 0;
    for (std::size_t len = 128; len > 0; len >>= 1) {
        for (std::size_t start = 0; start < kN; start += 2 * len) {
            // Entry 0 is skipped; the eight layers use entries 1 to 255 once each.
            const std::int64_t zeta = kZetas[++k];
            for (std::size_t j = start; j < start + len; ++j) {
                const std::int32_t t = montgomery_reduce(zeta * a[j + len]);
                // Must precede the write to a[j], whose old value it needs. Nothing is reduced
                // here: each layer adds less than q, so results stay below 9q.
                a[j + len] = a[j] - t;
                a[j] = a[j] + t;
            }
        }
    }
}

void ntt_inverse(Poly& a) {
    std::size_t k = kN;
    for (std::size_t len = 1; len < kN; len <<= 1) {
        for (std::size_t start = 0; start < kN; start += 2 * len) {
            // Walks the table backwards from 255 to 1, negated, because the root's 256th power is
            // -1 and this yields the inverse factors.
            const std::int64_t zeta = -kZetas[--k];
            for (std::size_t j = start; j < start + len; ++j) {
                const std::int32_t t = a[j];
                // Sums can double in each layer, reaching just under 256q = 2145386752, which
                // still fits in 31 bits. This is why inputs must start below q.
                a[j] = t + a[j + len];
                a[j + len] = montgomery_reduce(zeta * (t - a[j + len]));
            }
        }
    }
    // Removes the factor 256 left by the layers and leaves the extra 2^32 that offsets one
    // pointwise product.
    for (auto& c : a) c = montgomery_reduce(std::int64_t{kInverseScale} * c);
}

void pointwise(Poly& out, const Poly& a, const Poly& b) {
    for (std::size_t i = 0; i < kN; ++i) {
        out[i] = montgomery_reduce(static_cast<std::int64_t>(a[i]) * b[i]);
    }
}

void pointwise_add(Poly& out, const Poly& a, const Poly& b) {
    for (std::size_t i = 0; i < kN; ++i) {
        // The sum is not reduced, so each call can grow a coefficient by almost q.
        out[i] += montgomery_reduce(static_cast<std::int64_t>(a[i]) * b[i]);
    }
}

void reduce(Poly& a) {
    for (auto& c : a) c = reduce32(c);
}

void normalise(Poly& a) {
    for (auto& c : a) {
        c = reduce32(c);
        // The shift gives all ones for a negative c and zero otherwise, so q is added only when
        // needed.
        c += (c >> 31) & kQ;
    }
}

std::int32_t centered(std::int32_t a) { return a > (kQ - 1) / 2 ? a - kQ : a; }

void power2round(std::int32_t a, std::int32_t& high, std::int32_t& low) {
    // Keeps low in (-4096, 4096]: 4096 gives high 0 and low 4096, while 4097 gives high 1 and low
    // -4095.
    high = (a + (1 << (kDroppedBits - 1)) - 1) >> kDroppedBits;
    low = a - (high << kDroppedBits);
}

std::int32_t decompose(std::int32_t a, std::int32_t& low) {
    std::int32_t high = (a + 127) >> 7;
    high = (high * 1025 + (1 << 21)) >> 22;
    // The top of the range wraps to bucket 0: for a = q - 1 the quotient is 16, high becomes 0,
    // and low ends as -1 after q is subtracted below.
    high &= 15;
    low = a - high * 2 * kGamma2;
    if (low > (kQ - 1) / 2) low -= kQ;
    return high;
}

std::int32_t use_hint(std::int32_t a, bool hint) {
    std::int32_t low = 0;
    const std::int32_t high = decompose(a, low);
    if (!hint) return high;
    // Steps to the neighbouring bucket on the side low points to, modulo 16; a low of zero steps
    // down.
    return low > 0 ? (high + 1) & 15 : (high - 1) & 15;
}

void pack_bits(const std::uint32_t* values, std::size_t count, int bits, std::uint8_t* out) {
    std::uint64_t buffer = 0;
    int held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Values are not masked, so one of 2^bits or more would spill into its successors.
        buffer |= static_cast<std::uint64_t>(values[i]) << held;
        held += bits;
        for (; held >= 8; held -= 8, buffer >>= 8) *out++ = static_cast<std::uint8_t>(buffer);
    }
    if (held > 0) *out = static_cast<std::uint8_t>(buffer);
}

void unpack_bits(const std::uint8_t* in, std::size_t count, int bits, std::uint32_t* values) {
    std::uint64_t buffer = 0;
    int held = 0;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        // Fetches bytes only when needed, so nothing past the last packed byte is read.
        for (; held < bits; held += 8) buffer |= static_cast<std::uint64_t>(*in++) << held;
        values[i] = static_cast<std::uint32_t>(buffer & mask);
        buffer >>= bits;
        held -= bits;
    }
}

void pack_offset(const Poly& a, std::int32_t offset, int bits, std::uint8_t* out) {
    std::array<std::uint32_t, kN> v{};
    // The difference must lie in [0, 2^bits); a negative one turns into a huge unsigned value.
    // With offset 4, coefficients -4 to 4 become 8 to 0.
    for (std::size_t i = 0; i < kN; ++i) v[i] = static_cast<std::uint32_t>(offset - a[i]);
    pack_bits(v.data(), kN, bits, out);
}

void unpack_offset(const std::uint8_t* in, std::int32_t offset, int bits, Poly& a) {
    std::array<std::uint32_t, kN> v{};
    unpack_bits(in, kN, bits, v.data());
    // No range check: with offset 4 and 4 bits, a stored 15 comes back as -11.
    for (std::size_t i = 0; i < kN; ++i) a[i] = offset - static_cast<std::int32_t>(v[i]);
}

void pack_plain(const Poly& a, int bits, std::uint8_t* out) {
    std::array<std::uint32_t, kN> v{};
    for (std::size_t i = 0; i < kN; ++i) v[i] = static_cast<std::uint32_t>(a[i]);
    pack_bits(v.data(), kN, bits, out);
}

void unpack_plain(const std::uint8_t* in, int bits, Poly& a) {
    std::array<std::uint32_t, kN> v{};
    unpack_bits(in, kN, bits, v.data());
    for (std::size_t i = 0; i < kN; ++i) a[i] = static_cast<std::int32_t>(v[i]);
}

}  // namespace kivdb::dilithium3
