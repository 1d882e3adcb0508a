// The security-event ledger: appending, alert rules and the verification walk.
#include "crypto/security_ledger.h"

#include <algorithm>
#include <cstring>

#include "crypto/sha256.h"

namespace kivdb {
namespace {

// Appends events to a fixed ring, chaining each to the one before, and later walks that ring to
// find the first record that no longer fits. An append fills the slot at head_index, hashes its
// header, hashes that digest together with the tail and makes the result the new tail; the alert
// rules then count over the stored records. Verification recomputes the same two hashes from the
// oldest slot on and ends by comparing the last chain hash with the tail. The sequence counter and
// the head index advance together, one step per append.
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// Keeps only the lowest `bytes` bytes, at most 8: 0x0102 written in 2 bytes gives 02 01. Shifting
// makes the layout the same on any host.
void put_le(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 48 bytes the data hash covers: code, category, source, both references and the time,
// each little-endian and zero-padded to its place. Texts, severity, extra and flag are not
// covered.
LedgerDigest header_hash(const LedgerRecord& r, LedgerHash hash) {
    // Zeroed first so that the gaps hash the same each time: the code fills bytes 0 and 1, and
    // bytes 2 to 7 stay zero.
    std::array<std::uint8_t, 48> header{};
    put_le(&header[0], r.code, 2);
    put_le(&header[8], r.category, 1);
    put_le(&header[16], r.source, 4);
    put_le(&header[24], r.reference1, 8);
    put_le(&header[32], r.reference2, 8);
    put_le(&header[40], r.time_ns, 8);
    return hash(header);
}

LedgerDigest link_hash(const LedgerDigest& previous, const LedgerDigest& data, LedgerHash hash) {
    std::array<std::uint8_t, 64> both{};
    std::copy(previous.begin(), previous.end(), both.begin());
    std::copy(data.begin(), data.end(), both.begin() + 32);
    return hash(both);
}

// Cuts at the field size and returns the stored length: 70 bytes into a 64-byte field gives 64. No
// terminator is left then, so readers need the length. The widest field, 128 bytes, still fits the
// one-byte result.
template <std::size_t N>
std::uint8_t copy_text(std::array<char, N>& field, std::string_view text) {
    const std::size_t length = std::min(text.size(), N);
    field.fill('\0');
    std::memcpy(field.data(), text.data(), length);
    return static_cast<std::uint8_t>(length);
}

std::size_t recent_severe_events(const SecurityLedger& ledger, std::uint64_t window_start,
                                 std::uint8_t minimum_severity) {
    // Until the ring is full, only the first next_sequence slots hold events.
    const std::size_t filled =
        static_cast<std::size_t>(std::min<std::uint64_t>(ledger.next_sequence, kLedgerCapacity));
    return static_cast<std::size_t>(std::count_if(
        ledger.records.begin(), ledger.records.begin() + static_cast<std::ptrdiff_t>(filled),
        [&](const LedgerRecord& r) {
            return r.in_use == 1 && r.time_ns >= window_start && r.severity >= minimum_severity;
        }));
}

void run_alert_rules(SecurityLedger& ledger, const LedgerRecord& record) {
    for (std::size_t i = 0; i < ledger.rule_count && i < kLedgerRules; ++i) {
        AlertRule& rule = ledger.rules[i];
        if (rule.enabled != 1 || record.severity < rule.minimum_severity) continue;
        ++rule.hits;
        // Widened before multiplying; even the longest window, 2^32 - 1 seconds, is about 4.3e18
        // ns and fits in 64 bits.
        const std::uint64_t span = std::uint64_t{rule.window_seconds} * kNanosPerSecond;
        // Clamped at 0 because the unsigned subtraction would wrap: with a 60 s window, an event
        // at 100 s starts it at 40 s and one at 30 s starts it at 0.
        const std::uint64_t window_start = record.time_ns > span ? record.time_ns - span : 0;
        if (recent_severe_events(ledger, window_start, rule.minimum_severity) >= rule.threshold) {
            rule.tripped = 1;
        }
    }
}

LedgerVerification broken(std::string message, std::uint64_t verified, std::uint64_t position) {
    return LedgerVerification{std::move(message), verified, position, false};
}

}  // namespace

LedgerDigest sha256_callback(ByteView data) { return sha256_digest(data); }

LedgerSignature sha256_signature_callback(ByteView data) {
    const Sha256Digest digest = sha256_digest(data);
    LedgerSignature signature{};
    std::copy(digest.begin(), digest.end(), signature.begin());
    std::copy(digest.begin(), digest.end(), signature.begin() + 32);
    return signature;
}

bool digest_eq(const LedgerDigest& a, const LedgerDigest& b) { return a == b; }

std::unique_ptr<SecurityLedger> make_security_ledger() {
    return std::make_unique<SecurityLedger>();
}

std::uint64_t ledger_append_event(SecurityLedger& ledger, const LedgerEvent& event, LedgerHash hash,
                                  LedgerSign sign) {
    LedgerRecord& r = ledger.records[ledger.head_index];
    r.sequence = ledger.next_sequence;
    r.message_length = copy_text(r.message, event.message);
    r.actor_length = copy_text(r.actor, event.actor);
    r.code = event.code;
    r.category = event.category;
    r.source = event.source;
    r.reference1 = event.reference1;
    r.reference2 = event.reference2;
    r.time_ns = event.time_ns;
    r.severity = event.severity;
    r.extra = event.extra;
    r.flag = event.flag;
    // The fields above must be set first, because the hash reads them back from the record.
    r.data_hash = header_hash(r, hash);
    r.previous_chain_hash = ledger.tail;
    r.chain_hash = link_hash(r.previous_chain_hash, r.data_hash, hash);
    r.signature = sign(r.chain_hash);
    ledger.tail = r.chain_hash;
    r.in_use = 1;
    r.critical = r.severity >= kCriticalSeverity ? 1 : 0;
    if (r.critical) ++ledger.critical;
    // Advanced before the alert rules run, so that their count includes this event even while the
    // ring is still filling.
    ++ledger.next_sequence;
    ledger.head_index = (ledger.head_index + 1) % kLedgerCapacity;
    ++ledger.appended;
    run_alert_rules(ledger, r);
    return r.sequence;
}

LedgerVerification ledger_verify(const SecurityLedger& ledger, LedgerHash hash) {
    const std::uint64_t n = std::min<std::uint64_t>(ledger.next_sequence, kLedgerCapacity);
    const bool wrapped = ledger.next_sequence > kLedgerCapacity;
    // After 4,097 events slot 0 has been overwritten and the walk starts at head_index 1; after
    // exactly 4,096 nothing is lost and slot 0 is still the oldest.
    const std::uint64_t start = wrapped ? ledger.head_index : 0;
    std::uint64_t verified = 0;
    const LedgerRecord* last = nullptr;
    for (std::uint64_t i = 0; i < n; ++i) {
        const LedgerRecord& r = ledger.records[(start + i) % kLedgerCapacity];
        if (r.in_use != 1) continue;
        if (!digest_eq(header_hash(r, hash), r.data_hash)) {
            return broken("DATA_HASH mismatch: record data has been tampered", verified,
                          r.sequence);
        }
        // Before the ring wraps nothing was overwritten, so the first record must start from
        // the all-zero tail and every record must carry the next sequence number.
        const bool starts_wrong =
            last == nullptr && !wrapped && r.previous_chain_hash != LedgerDigest{};
        // After a wrap the first record has no predecessor left to compare with, so only its own
        // two hashes are checked.
        const bool breaks_link =
            last != nullptr && !digest_eq(r.previous_chain_hash, last->chain_hash);
        const bool out_of_turn = !wrapped && r.sequence != i;
        if (starts_wrong || breaks_link || out_of_turn) {
            return broken("PREV_CHAIN mismatch: chain link broken", verified, r.sequence);
        }
        if (!digest_eq(link_hash(r.previous_chain_hash, r.data_hash, hash), r.chain_hash)) {
            return broken("CHAIN_HASH mismatch: chain integrity violated", verified, r.sequence);
        }
        last = &r;
        ++verified;
    }
    // Catches a newest record that was skipped as not in use, which no later link would reveal. An
    // empty ledger has no last record and passes.
    if (last != nullptr && !digest_eq(last->chain_hash, ledger.tail)) {
        return broken("FINAL_CHAIN mismatch: ledger tail hash does not match last record", verified,
                      ledger.next_sequence - 1);
    }
    return LedgerVerification{{}, verified, 0, true};
}

}  // namespace kivdb
