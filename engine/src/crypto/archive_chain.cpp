// The row cap's archive chain: linking evicted batches and VERIFY KIVPOUND CHAIN.
#include "crypto/archive_chain.h"

#include <array>
#include <numeric>
#include <string>

#include "crypto/crypto_handlers.h"
#include "crypto/random.h"
#include "crypto/siphash.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Every link hash covers the previous link hash as well as the batch's own hash, so a changed hash
// no longer fits its neighbours. Appending starts from the stored head, records both hashes and
// moves the head. Verification walks the batches from the oldest, starts again from 0, recomputes
// each link with the same link_hash and stops at the first mismatch, then checks the head. Its
// answers are one-row results, and a broken chain's is marked as failed.
constexpr std::string_view kVerifyTag = "VERIFY KIVPOUND CHAIN";

// Shifts fix the byte order whatever the machine: previous 1 and batch hash 2 give 01, seven zero
// bytes, 02, seven zero bytes. Recorded links depend on this layout, so changing it would make
// existing chains fail.
std::array<std::uint8_t, 16> link_input(std::uint64_t previous, std::uint64_t batch_hash) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(previous >> (8 * i));
        bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(batch_hash >> (8 * i));
    }
    return bytes;
}

std::uint64_t link_hash(const ArchiveChain& chain, std::uint64_t previous,
                        std::uint64_t batch_hash) {
    return chain_hash64(chain, link_input(previous, batch_hash));
}

// "0x" and exactly 16 lower-case hex digits.
std::string hash_text(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x0000000000000000";
    // Fills from the last digit back to index 2, so the "0x" stays and leading zeros are kept: 255
    // ends in "00ff".
    for (std::size_t i = 17; i >= 2; --i, value >>= 4) out[i] = kDigits[value & 15];
    return out;
}

QueryResult chain_row(std::vector<ResultColumn> columns, ResultRow row) {
    QueryResult result = QueryResult::rowset(std::move(columns), {std::move(row)});
    result.message = std::string(kVerifyTag);
    return result;
}

QueryResult intact(std::string status, std::uint64_t length, std::uint64_t flushed,
                   std::uint64_t head) {
    return chain_row(
        {{"status", 25, ValueType::Text},
         {"chain_length", 23, ValueType::Integer},
         {"total_flushed", 20, ValueType::Integer},
         {"chain_head", 25, ValueType::Text}},
        {std::move(status), std::to_string(length), std::to_string(flushed), hash_text(head)});
}

// A broken chain answers its row and fails, so that a client sees both where and that it broke.
QueryResult tampered(std::size_t at, std::uint64_t expected, std::uint64_t found) {
    // For a bad link `at` is its index from 0; for a wrong head it is the number of batches, one
    // past the last index.
    QueryResult result =
        chain_row({{"status", 25, ValueType::Text},
                   {"break_at", 23, ValueType::Integer},
                   {"expected", 25, ValueType::Text},
                   {"found", 25, ValueType::Text}},
                  {"TAMPERED", std::to_string(at), hash_text(expected), hash_text(found)});
    result.ok = false;
    result.message = "CHAIN BREAK at batch " + std::to_string(at);
    return result;
}

}  // namespace

std::uint64_t chain_hash64(const ArchiveChain& chain, ByteView bytes) {
    return siphash24(chain.key, bytes);
}

Status append_archive_batch(ArchiveChain& chain, ByteView evicted, std::uint64_t rows,
                            std::uint64_t unix_seconds) {
    // The key is drawn once and then kept, since earlier links cannot be recomputed under another
    // key.
    if (!chain.key_set) {
        auto key = random_16_bytes();
        if (!key) return Error{key.error()};
        chain.key = *key;
        chain.key_set = true;
    }
    ArchiveBatch batch;
    batch.batch_hash = chain_hash64(chain, evicted);
    // Must read the head before it moves below. Verification begins from 0, so the first batch has
    // to find a head of 0.
    batch.chain_hash = link_hash(chain, chain.head, batch.batch_hash);
    batch.row_count = rows;
    batch.created_at = unix_seconds;
    chain.head = batch.chain_hash;
    chain.batches.push_back(batch);
    return ok_status();
}

QueryResult verify_archive_chain(Engine& engine) {
    const ArchiveChain& chain = engine.archive_chain;
    if (chain.batches.empty()) return intact("EMPTY", 0, 0, 0);
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < chain.batches.size(); ++i) {
        const ArchiveBatch& batch = chain.batches[i];
        const std::uint64_t h = link_hash(chain, previous, batch.batch_hash);
        if (h != batch.chain_hash) return tampered(i, h, batch.chain_hash);
        previous = h;
    }
    // A head that no longer names the last link means the list lost its newest batches.
    if (chain.head != previous) return tampered(chain.batches.size(), previous, chain.head);
    // The 64-bit start value sets the type accumulate sums in; a plain 0 would sum in int.
    const std::uint64_t flushed =
        std::accumulate(chain.batches.begin(), chain.batches.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const ArchiveBatch& b) { return sum + b.row_count; });
    return intact("VERIFIED", chain.batches.size(), flushed, chain.head);
}

}  // namespace kivdb
