// VERIFY AUDIT CHAIN: the ledger tables' audit entries run through a fresh security ledger,
// which is verified at once and dropped.
#include <limits>
#include <string>

#include "crypto/security_ledger.h"
#include "dml/ledger_entries.h"
#include "persistence/persistence_handlers.h"
#include "persistence/utf8_lossy.h"

namespace kivdb {
namespace {

// An unsigned decimal with at most one leading "+" and no other character, up to `max`;
// `fallback` for anything else.
std::uint64_t unsigned_or(std::string_view text, std::uint64_t max, std::uint64_t fallback) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return fallback;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

// The statement's ledger: every alert rule set (5 events in an hour at severity 3) but none
// enabled, so no rule runs.
std::unique_ptr<SecurityLedger> statement_ledger() {
    auto ledger = make_security_ledger();
    for (AlertRule& rule : ledger->rules) rule = AlertRule{5, 3600, 0, 3, 0, 0};
    return ledger;
}

QueryResult chain_answer(std::string status, std::uint64_t checked, std::string details) {
    QueryResult result =
        QueryResult::rowset({{"STATUS", 25, ValueType::Text},
                             {"ENTRIES_CHECKED", 20, ValueType::Integer},
                             {"DETAILS", 25, ValueType::Text}},
                            {{std::move(status), std::to_string(checked), std::move(details)}});
    result.message = "VERIFY AUDIT CHAIN";
    return result;
}

}  // namespace

QueryResult verify_audit_chain(Engine& engine) {
    auto ledger = statement_ledger();
    for (const AuditEntry& entry : audit_entries(engine)) {
        LedgerEvent event;
        event.message = entry.first;
        event.severity = static_cast<std::uint8_t>(unsigned_or(entry.third, 255, 1));
        event.actor = entry.digest;
        event.time_ns = unsigned_or(entry.level, std::numeric_limits<std::uint64_t>::max(), 0);
        ledger_append_event(*ledger, event);
    }
    const LedgerVerification verdict = ledger_verify(*ledger);
    if (verdict.ok) {
        return chain_answer("PASS", verdict.verified,
                            std::to_string(verdict.verified) + " entries verified — chain intact");
    }
    return chain_answer("FAIL", verdict.verified,
                        "Chain broken at entry " + std::to_string(verdict.position) + ": " +
                            utf8_lossy(verdict.message));
}

}  // namespace kivdb
