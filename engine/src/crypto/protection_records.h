// What the data-protection features keep in the Engine: the row cap's archive chain, the
// insert chains of immutable tables and the fingerprint-protected columns. All of it is memory
// only; a restart rebuilds the chains from the replayed statements.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivdb {

// One run of the row cap in hash mode.
struct ArchiveBatch {
    std::uint64_t batch_hash = 0;
    std::uint64_t chain_hash = 0;
    std::uint64_t row_count = 0;
    std::uint64_t created_at = 0;  // Unix seconds
};

struct ArchiveChain {
    // The SipHash key of the chain: the configured one, else 16 random bytes drawn at the
    // first batch (a chain only verifies under the key that made it, and it lives in memory).
    std::array<std::uint8_t, 16> key{};
    bool key_set = false;
    std::uint64_t head = 0;
    std::vector<ArchiveBatch> batches;  // oldest first
};

// Counters of the row cap of the one capped table.
struct RowCapCounters {
    std::uint64_t rows_since_cap = 0;
    std::uint64_t rows_evicted_total = 0;
    std::uint64_t runs = 0;
};

// Per immutable table (lower-cased name): the SHA-256 hex links of its accepted INSERTs.
using TableChains = std::unordered_map<std::string, std::vector<std::string>>;

// (table, column) pairs, lower-cased, in the order they were protected; duplicates stay. An
// empty column protects the whole table.
using DnaColumns = std::vector<std::pair<std::string, std::string>>;

}  // namespace kivdb
