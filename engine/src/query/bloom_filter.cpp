// Bloom filter with the key hash and a remix of it combined into seven probes.
#include "query/bloom_filter.h"

namespace kivdb {

namespace {

constexpr int kProbes = 7;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h | 1;
}

}  // namespace

BloomFilter::BloomFilter(std::size_t expected) {
    // About ten bits per key, rounded up to a power of two.
    std::size_t bits = 64;
    while (bits < expected * 10 && bits < (std::size_t{1} << 33)) bits <<= 1;
    bits_.assign(bits / 64, 0);
    mask_ = bits - 1;
}

void BloomFilter::add(std::uint64_t key_hash) {
    const std::uint64_t h1 = key_hash;
    const std::uint64_t h2 = mix(h1);
    for (int i = 0; i < kProbes; ++i) {
        const std::size_t bit = (h1 + static_cast<std::uint64_t>(i) * h2) & mask_;
        bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool BloomFilter::may_contain(std::uint64_t key_hash) const {
    const std::uint64_t h1 = key_hash;
    const std::uint64_t h2 = mix(h1);
    for (int i = 0; i < kProbes; ++i) {
        const std::size_t bit = (h1 + static_cast<std::uint64_t>(i) * h2) & mask_;
        if ((bits_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) return false;
    }
    return true;
}

}  // namespace kivdb
