// The security ledger: chaining across the ring's wrap, each way a record can be tampered with,
// and the alert rules.
#include "crypto/security_ledger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kivdb::test {
namespace {

// Appends predictable events to a ledger, changes stored records directly, and checks what
// verification reports. Each record is tied to the one before it by a chain hash, and the ledger
// keeps a tail hash for the newest, so a change shows up at the record itself, at its successor or
// at the tail. Records live in a ring whose oldest slot is reused when it is full. The last test
// covers the alert rules, which are evaluated as events are appended.
LedgerEvent event_at(std::uint64_t i) {
    LedgerEvent e;
    e.message = "login failed";
    // Codes run from 100 to 106 and severities from 0 to 4, so neighbouring events differ: event 9
    // has code 102 and severity 4.
    e.code = static_cast<std::uint16_t>(100 + i % 7);
    e.category = 2;
    e.source = static_cast<std::uint32_t>(i);
    e.reference1 = i * 3;
    e.reference2 = i * 5;
    e.severity = static_cast<std::uint8_t>(i % 5);
    e.actor = "admin";
    e.time_ns = 1'700'000'000'000'000'000ULL + i;
    return e;
}

std::unique_ptr<SecurityLedger> ledger_with(std::uint64_t events) {
    auto ledger = make_security_ledger();
    // Events are appended in number order to a new ledger, so until the ring wraps, slot, sequence
    // number and event number agree.
    for (std::uint64_t i = 0; i < events; ++i) ledger_append_event(*ledger, event_at(i));
    return ledger;
}

}  // namespace

TEST(SecurityLedger, EmptyAndWrappedLedgersVerify) {
    auto empty = make_security_ledger();
    LedgerVerification v = ledger_verify(*empty);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.verified, 0u);

    auto wrapped = ledger_with(kLedgerCapacity + 1);
    // The extra event went into slot 0, so the next write goes to slot 1, which now holds the
    // oldest record.
    EXPECT_EQ(wrapped->head_index, 1u);
    EXPECT_EQ(wrapped->records[0].sequence, kLedgerCapacity);  // the oldest was overwritten
    v = ledger_verify(*wrapped);
    EXPECT_TRUE(v.ok) << v.message;
    EXPECT_EQ(v.verified, kLedgerCapacity);
}

TEST(SecurityLedger, FindsEachKindOfTampering) {
    struct Case {
        const char* name;
        std::function<void(SecurityLedger&)> tamper;
        const char* message;
        std::uint64_t position;
    };
    // A removed record is noticed at its successor, whose link no longer matches: dropping 3 is
    // reported at 4. After the swap, slot 5 holds the record with sequence 6 and fails first, so
    // the reported position is the sequence number, not the slot.
    const Case cases[] = {
        {"reference", [](SecurityLedger& l) { l.records[4].reference1 += 1; },
         "DATA_HASH mismatch: record data has been tampered", 4},
        {"time", [](SecurityLedger& l) { l.records[2].time_ns += 1; },
         "DATA_HASH mismatch: record data has been tampered", 2},
        {"code", [](SecurityLedger& l) { l.records[7].code ^= 1; },
         "DATA_HASH mismatch: record data has been tampered", 7},
        {"source", [](SecurityLedger& l) { l.records[0].source ^= 1; },
         "DATA_HASH mismatch: record data has been tampered", 0},
        {"removed", [](SecurityLedger& l) { l.records[3].in_use = 0; },
         "PREV_CHAIN mismatch: chain link broken", 4},
        {"removed first", [](SecurityLedger& l) { l.records[0].in_use = 0; },
         "PREV_CHAIN mismatch: chain link broken", 1},
        {"reordered", [](SecurityLedger& l) { std::swap(l.records[5], l.records[6]); },
         "PREV_CHAIN mismatch: chain link broken", 6},
        {"chain hash", [](SecurityLedger& l) { l.records[9].chain_hash[0] ^= 1; },
         "CHAIN_HASH mismatch: chain integrity violated", 9},
        {"tail", [](SecurityLedger& l) { l.tail[31] ^= 1; },
         "FINAL_CHAIN mismatch: ledger tail hash does not match last record", 9},
    };
    for (const Case& c : cases) {
        // Every case gets its own ledger with records 0 to 9, so one change cannot hide another.
        auto ledger = ledger_with(10);
        c.tamper(*ledger);
        const LedgerVerification v = ledger_verify(*ledger);
        EXPECT_FALSE(v.ok) << c.name;
        EXPECT_EQ(v.message, c.message) << c.name;
        EXPECT_EQ(v.position, c.position) << c.name;
    }
}

TEST(SecurityLedger, TextsAreNotCoveredButAreCutToTheirFields) {
    auto ledger = ledger_with(3);
    // The message text is outside the hashes, so editing it leaves verification successful.
    ledger->records[1].message[0] = 'X';
    EXPECT_TRUE(ledger_verify(*ledger).ok);

    LedgerEvent long_texts = event_at(3);
    const std::string actor(300, 'a');
    const std::string message(100, 'm');
    long_texts.actor = actor;
    long_texts.message = message;
    const std::uint64_t sequence = ledger_append_event(*ledger, long_texts);
    EXPECT_EQ(sequence, 3u);
    // The stored length is the cut one, not the 300 or 100 characters passed in.
    EXPECT_EQ(ledger->records[3].actor_length, kLedgerActorBytes);
    EXPECT_EQ(ledger->records[3].message_length, kLedgerMessageBytes);
    EXPECT_EQ(ledger->records[3].signature[0], ledger->records[3].signature[32]);
}

TEST(SecurityLedger, AlertRuleTripsOnSevereEventsOnly) {
    auto ledger = make_security_ledger();
    ledger->rule_count = 1;
    ledger->rules[0] = AlertRule{1, 3600, 0, 3, 0, 1};
    LedgerEvent mild = event_at(0);
    // The severity is set by hand because event_at would give 0 here and 1 below. The two values,
    // 2 and 3, sit on either side of the point where the rule trips and the critical counter
    // rises.
    mild.severity = 2;
    ledger_append_event(*ledger, mild);
    EXPECT_EQ(ledger->rules[0].tripped, 0);
    EXPECT_EQ(ledger->critical, 0u);
    LedgerEvent severe = event_at(1);
    severe.severity = 3;
    ledger_append_event(*ledger, severe);
    EXPECT_EQ(ledger->rules[0].tripped, 1);
    EXPECT_EQ(ledger->rules[0].hits, 1u);
    EXPECT_EQ(ledger->critical, 1u);
}

}  // namespace kivdb::test
