// A Bloom filter over join key hashes: the probe side of a hash join asks it first, so rows
// whose key the build side cannot hold skip the hash lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivdb {

class BloomFilter {
public:
    // Sized for `expected` keys at about 1% false positives.
    explicit BloomFilter(std::size_t expected);
    void add(std::uint64_t key_hash);
    // False only when no key of this hash was added.
    bool may_contain(std::uint64_t key_hash) const;

  private:
    std::vector<std::uint64_t> bits_;
    std::size_t mask_ = 0;
};

}  // namespace kivdb
