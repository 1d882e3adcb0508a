// The security-event ledger: a fixed ring of 4,096 events, each bound to the one before it by
// a chain of SHA-256 digests, so that a changed, removed or reordered event is found by walking
// the ring again. Alert rules count recent severe events as they arrive.
//
// The buffer is allocated once when the ledger is made; appending never allocates. The digest
// operations are parameters so that tests can watch what is hashed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

using LedgerDigest = std::array<std::uint8_t, 32>;
using LedgerSignature = std::array<std::uint8_t, 64>;

// The data and chain hash; the signature over a chain hash.
using LedgerHash = LedgerDigest (*)(ByteView data);
using LedgerSign = LedgerSignature (*)(ByteView data);

// SHA-256 of the input.
LedgerDigest sha256_callback(ByteView data);
// SHA-256 of the input, written twice.
LedgerSignature sha256_signature_callback(ByteView data);

bool digest_eq(const LedgerDigest& a, const LedgerDigest& b);

inline constexpr std::size_t kLedgerCapacity = 4096;
inline constexpr std::size_t kLedgerRules = 16;
inline constexpr std::size_t kLedgerMessageBytes = 64;
inline constexpr std::size_t kLedgerActorBytes = 128;
inline constexpr std::uint8_t kCriticalSeverity = 3;

struct LedgerRecord {
    std::array<char, kLedgerActorBytes> actor{};
    std::array<char, kLedgerMessageBytes> message{};
    LedgerSignature signature{};
    LedgerDigest data_hash{};
    LedgerDigest chain_hash{};
    LedgerDigest previous_chain_hash{};
    std::uint64_t sequence = 0;
    std::uint64_t reference1 = 0;
    std::uint64_t reference2 = 0;
    std::uint64_t time_ns = 0;
    std::uint32_t source = 0;
    std::uint16_t code = 0;
    std::uint16_t extra = 0;  // not hashed
    std::uint8_t message_length = 0;
    std::uint8_t category = 0;
    std::uint8_t severity = 0;
    std::uint8_t actor_length = 0;
    std::uint8_t flag = 0;  // not hashed
    std::uint8_t critical = 0;
    std::uint8_t in_use = 0;
};

struct AlertRule {
    std::uint32_t threshold = 0;  // events within the window
    std::uint32_t window_seconds = 0;
    std::uint32_t hits = 0;
    std::uint8_t minimum_severity = 0;
    std::uint8_t tripped = 0;  // stays 1 once set
    std::uint8_t enabled = 0;
};

struct SecurityLedger {
    std::array<LedgerRecord, kLedgerCapacity> records{};
    std::array<AlertRule, kLedgerRules> rules{};
    std::uint64_t next_sequence = 0;
    std::uint64_t head_index = 0;
    LedgerDigest tail{};
    std::uint64_t appended = 0;
    std::uint64_t critical = 0;
    std::uint8_t rule_count = 0;
};

// The ledger is large (about 1.7 MB): it lives on the heap.
std::unique_ptr<SecurityLedger> make_security_ledger();

// What the caller records; texts longer than the record's fields are cut to them.
struct LedgerEvent {
    std::string_view message;
    std::uint16_t code = 0;
    std::uint8_t category = 0;
    std::uint32_t source = 0;
    std::uint64_t reference1 = 0;
    std::uint64_t reference2 = 0;
    std::uint8_t severity = 0;
    std::string_view actor;
    std::uint16_t extra = 0;
    std::uint8_t flag = 0;
    std::uint64_t time_ns = 0;
};

// Writes the event over the oldest slot when the ring is full, chains it to the tail, runs the
// enabled alert rules and returns its sequence number.
std::uint64_t ledger_append_event(SecurityLedger& ledger, const LedgerEvent& event,
                                  LedgerHash hash = sha256_callback,
                                  LedgerSign sign = sha256_signature_callback);

struct LedgerVerification {
    std::string message;         // empty when ok
    std::uint64_t verified = 0;  // records found sound before the outcome
    std::uint64_t position = 0;  // the failing record's sequence
    bool ok = false;
};

// Walks the ring from its oldest record and reports the first broken link. While the ring has
// not wrapped, the oldest record must follow the all-zero start and the sequences must run on
// by one, so that a removed or reordered first record is found too.
LedgerVerification ledger_verify(const SecurityLedger& ledger, LedgerHash hash = sha256_callback);

}  // namespace kivdb
