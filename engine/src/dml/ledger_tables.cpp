// Audit entries recorded by INSERT INTO the ledger tables, their digests and their re-log.
#include "dml/ledger_tables.h"

#include <array>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "crypto/sha256.h"
#include "dml/ledger_entries.h"
#include "dml/value_input.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// These names must stay in lower case, because is_ledger_table lowers the given name before
// comparing.
constexpr std::array<std::string_view, 3> kLedgerTables = {"kivdb_ledger", "kivdb_audit_ledger",
                                                           "kivdb_contravention"};

// The three texts of the statement's "VALUES (a, b, c)": literals unquoted, missing ones empty,
// further ones ignored. Nothing when the text holds no complete tuple.
std::optional<std::array<std::string, 3>> ledger_values(std::string_view statement) {
    // The keyword is sought in the masked copy, but its position is then used in the original
    // statement, so the two must share their offsets.
    const std::string masked = mask_upper(statement);
    const std::optional<std::size_t> values = find_word(masked, "VALUES");
    if (!values) return std::nullopt;
    const std::size_t open = statement.find('(', *values);
    if (open == std::string_view::npos) return std::nullopt;
    const std::optional<std::size_t> close = find_matching_paren_from(statement, open);
    if (!close) return std::nullopt;
    std::array<std::string, 3> out;
    // Both parentheses are left out: with open at 10 and close at 20, the nine characters from 11
    // to 19 are split.
    const auto pieces = split_top_level_commas(statement.substr(open + 1, *close - open - 1));
    for (std::size_t i = 0; i < out.size() && i < pieces.size(); ++i) {
        out[i] = unquote_literal(trim(pieces[i]));
    }
    return out;
}

}  // namespace

std::string audit_entry_digest_input(const AuditEntry& entry) {
    // Empty texts keep their separators, so entry 7 with only a first text "x" gives "7:x::".
    // Every recorded digest depends on this exact form.
    return std::to_string(entry.sequence) + ":" + entry.first + ":" + entry.second + ":" +
           entry.third;
}

std::string audit_entry_digest(const AuditEntry& entry) {
    return sha256_hex(audit_entry_digest_input(entry));
}

std::span<const AuditEntry> audit_entries(const Engine& engine) { return engine.audit_entries; }

std::optional<std::uint64_t> first_bad_audit_sequence(std::span<const AuditEntry> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const AuditEntry& entry = entries[i];
        // The position is reported, not the stored number: sequences 1, 2, 4 give 3, the first
        // place where the order breaks.
        if (entry.sequence != i + 1) return i + 1;
        if (entry.digest != audit_entry_digest(entry)) return entry.sequence;
    }
    return std::nullopt;
}

std::string audit_chain_hash(std::span<const AuditEntry> entries) {
    std::string chain(64, '0');
    // Each step takes in the previous value, so the order of the entries matters as well as their
    // digests. An empty list gives the 64 zeros.
    for (const AuditEntry& entry : entries) chain = sha256_hex(chain + entry.digest);
    return chain;
}

bool is_ledger_table(std::string_view name) {
    const std::string plain = to_lower_ascii(unquote_name(trim(name)));
    for (std::string_view ledger : kLedgerTables) {
        if (plain == ledger) return true;
    }
    return false;
}

QueryResult record_ledger_insert(Engine& engine, std::string_view statement) {
    if (std::optional<std::array<std::string, 3>> values = ledger_values(statement)) {
        AuditEntry entry;
        // Taking the size before the append makes the first entry 1 and keeps the numbering free
        // of gaps.
        entry.sequence = engine.audit_entries.size() + 1;
        entry.first = std::move((*values)[0]);
        entry.second = std::move((*values)[1]);
        entry.third = std::move((*values)[2]);
        // The digest covers the sequence and all three texts, so it is computed only after they
        // are set.
        entry.digest = audit_entry_digest(entry);
        engine.audit_entries.push_back(std::move(entry));
    }
    return QueryResult::command("INSERT 0 1", 1);
}

void relog_audit_entries(const Engine& engine, std::vector<std::string>& texts) {
    for (const AuditEntry& e : engine.audit_entries) {
        // An entry does not hold which ledger table it was sent to, so all are written back under
        // one name. Sequence and digest are not written either: replay derives them again from the
        // order and the texts, which is why the entries must go out oldest first.
        texts.push_back("INSERT INTO kivdb_ledger VALUES (" +
                        sql_literal(Value::text_value(e.first)) + ", " +
                        sql_literal(Value::text_value(e.second)) + ", " +
                        sql_literal(Value::text_value(e.third)) + ")");
    }
}

}  // namespace kivdb
